// The display's object set-up, the wait for output in transit and the
// offline and online transitions.
#include "core/log.h"
#include "core/loop/wait.h"
#include "drivers/braille/driver_base.h"
#include "tables/key/key_events.h"
#include "tables/reports/report_listeners.h"

// The whole object is overwritten and nothing it points to is released, so this belongs before an
// endpoint, queue or alarm is attached.
void initializeBrailleDisplay(BrailleDisplay *display, int acknowledgementTimeout, int missingAcknowledgementLimit) {
  *display = {};
  display->textHeight = 1;
  display->cursor = -1;
  display->acknowledgementTimeout = acknowledgementTimeout;
  display->missingAcknowledgementLimit = missingAcknowledgementLimit;
}

void waitForDisplayOutput(BrailleDisplay *display, int minimum) {
  int delay = static_cast<int>(display->writeDelay) + 1;
  // Cleared so that the next wait does not count the same output again. A writeDelay of 12 waits
  // 13 ms, or 40 ms when minimum is 40.
  display->writeDelay = 0;
  if (delay < minimum) delay = minimum;
  waitMilliseconds(delay);
}

void markDisplayOffline(BrailleDisplay *display) {
  if (display->offline) return;
  display->offline = 1;
  logPrintf(LOG_DEBUG, "braille offline");
  // Keys held at this moment may never report their release, so they are released here. A display
  // without a key table has none to release.
  if (display->activeKeyTable) releasePressedKeys(display->activeKeyTable);
  notifyReportListeners(REPORT_BRAILLE_OFFLINE, nullptr);
}

void markDisplayOnline(BrailleDisplay *display) {
  if (!display->offline) return;
  display->offline = 0;
  // Delay added up while offline is dropped, not waited for.
  display->writeDelay = 0;
  logPrintf(LOG_DEBUG, "braille online");
  notifyReportListeners(REPORT_BRAILLE_ONLINE, nullptr);
}
