// The external program's side of a table. The line protocol with the
// program is not part of this build yet: an executable table path cannot be
// started, so it does not compile, and no translation reaches the program.
#include "contraction/external_contraction.h"

#include "core/log.h"

int startExternalContractionTable(ContractionTable *table) {
  if (table->data.external.started) return 1;
  logOperationUnavailable("external contraction table");
  return 0;
}

void stopExternalContractionTable(ContractionTable *table) { table->data.external.started = 0; }

int translateExternalContraction(ContractionContext *) { return 0; }
