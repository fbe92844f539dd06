#pragma once
// The properties an external contraction program answers with, one
// "name=value" line each.
#include <cstddef>

struct ContractionContext;

// False refuses the value; the line is then reported and reading goes on.
using ExternalResponseHandler = bool (*)(ContractionContext *context, const char *value);

struct ExternalResponseProperty {
  const char *name;
  ExternalResponseHandler handler;
  // The last line of a response.
  bool endsResponse;
};

// The property with exactly that name, or null.
const ExternalResponseProperty *findExternalResponseProperty(const char *name, size_t length);

bool handleBrfResponse(ContractionContext *context, const char *value);
bool handleConsumedLengthResponse(ContractionContext *context, const char *value);
bool handleOutputOffsetsResponse(ContractionContext *context, const char *value);
