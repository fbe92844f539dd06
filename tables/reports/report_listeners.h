#pragma once
// Report listeners: any part of the program may ask to be called when a
// numbered report (an event such as the braille display coming online) is
// raised, and whoever raises it calls every listener of that number.
#include "core/queue.h"

enum ReportNumber : unsigned {
  REPORT_BRAILLE_ONLINE = 0,
  REPORT_BRAILLE_OFFLINE = 1,
};

struct ReportNotice {
  unsigned reportIdentifier;
  const void *reportData;
  void *listenerData;
};
using ReportListenerCallback = void (*)(const ReportNotice *notice);

struct ReportListener;

// The new listener, or null (logged): also when this callback is already
// registered for the report.
ReportListener *registerReportListener(unsigned report, ReportListenerCallback callback, void *data);
void unregisterReportListener(ReportListener *listener);

// Calls every listener of the report, in registration order.
void notifyReportListeners(unsigned report, const void *data);
