// The report entries, sorted by report number, each with the queue of its
// listeners. Entries live until the program ends.
#include "tables/reports/report_listeners.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/log.h"
#include "core/program.h"

// Maps report numbers to callbacks and calls them when a report is announced. The first
// registration for a number inserts its entry into a sorted array, which binary search then serves
// for both registering and notifying, and gives the entry a queue. The queue owns its listeners:
// they are deleted in its release callback, whether one is unregistered or the whole queue is
// destroyed at exit.
struct ReportEntry {
  unsigned reportIdentifier;
  Queue *listeners;
};

// Serves as both the queue's item and the caller's handle. The element leads straight to its place
// in the queue, so unregistering needs no search; the handle is dead afterwards.
struct ReportListener {
  QueueElement *element;
  ReportListenerCallback callback;
  void *data;
};

namespace {

// Ascending by report number, without duplicates. It holds pointers so that entries keep their
// address when the array grows or shifts, since each queue points back to its entry.
ReportEntry **reportEntries = nullptr;
unsigned reportEntriesSize = 0;
unsigned reportEntryCount = 0;

void releaseReportListener(void *item, void *queueData) {
  auto *listener = static_cast<ReportListener *>(item);
  auto *entry = static_cast<ReportEntry *>(queueData);
  logNamedAddress(LOG_DEBUG, reinterpret_cast<void *>(listener->callback), "report listener unregistered: %u",
                  entry->reportIdentifier);
  delete listener;
}

void freeReportEntries(void *) {
  for (unsigned index = 0; index < reportEntryCount; index += 1) {
    // The queue goes first, because releasing a listener still reads the report number from the
    // entry.
    if (reportEntries[index]->listeners) destroyQueue(reportEntries[index]->listeners);
    delete reportEntries[index];
  }
  std::free(reportEntries);
  reportEntries = nullptr;
  reportEntriesSize = reportEntryCount = 0;
}

// The index of the report's entry, or where it would go.
unsigned findReportPlace(unsigned report, bool *found) {
  // The place lies between first and last, inclusive. With entries 2, 5, 9 and report 6, middle 1
  // holds 5, so first becomes 2; middle 2 holds 9, so last becomes 2, and 6 belongs at index 2.
  unsigned first = 0;
  unsigned last = reportEntryCount;
  while (first < last) {
    unsigned middle = (first + last) / 2;
    unsigned identifier = reportEntries[middle]->reportIdentifier;
    if (identifier == report) {
      *found = true;
      return middle;
    }
    if (identifier < report) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  *found = false;
  return first;
}

ReportEntry *findReportEntry(unsigned report) {
  bool found;
  unsigned index = findReportPlace(report, &found);
  return found ? reportEntries[index] : nullptr;
}

ReportEntry *obtainReportEntry(unsigned report) {
  bool found;
  unsigned index = findReportPlace(report, &found);
  if (found) return reportEntries[index];

  if (reportEntryCount == reportEntriesSize) {
    unsigned size = reportEntriesSize ? reportEntriesSize * 2 : 1;
    auto *grown = static_cast<ReportEntry **>(std::realloc(reportEntries, size * sizeof(ReportEntry *)));
    if (!grown) {
      logOutOfMemory();
      return nullptr;
    }
    // The array is still null only at its first allocation, so the exit action is added once. A
    // failed realloc has returned before this, with the old array intact.
    if (!reportEntries) addExitAction("report-entries", freeReportEntries, nullptr);
    reportEntries = grown;
    reportEntriesSize = size;
  }

  auto *entry = new (std::nothrow) ReportEntry{report, nullptr};
  if (!entry) {
    logOutOfMemory();
    return nullptr;
  }
  // Opens a gap at index; when the report sorts last, nothing moves. The entry was allocated
  // beforehand, so running out of memory leaves the array unchanged.
  std::memmove(&reportEntries[index + 1], &reportEntries[index], (reportEntryCount - index) * sizeof(*reportEntries));
  reportEntries[index] = entry;
  reportEntryCount += 1;
  return entry;
}

// Compares the function alone, so one callback cannot be registered twice for a report, even with
// different data.
int hasCallback(const void *item, void *data) {
  return static_cast<const ReportListener *>(item)->callback == *static_cast<ReportListenerCallback *>(data);
}

int collectListener(const void *item, void *data) {
  static_cast<std::vector<ReportListener> *>(data)->push_back(*static_cast<const ReportListener *>(item));
  return 0;
}

}  // namespace

ReportListener *registerReportListener(unsigned report, ReportListenerCallback callback, void *data) {
  ReportEntry *entry = obtainReportEntry(report);
  if (!entry) return nullptr;

  // Also true for an entry whose earlier queue creation failed, so a later registration tries
  // again.
  if (!entry->listeners) {
    if (!(entry->listeners = createQueue(releaseReportListener, nullptr))) return nullptr;
    entry->listeners->data = entry;
  }

  if (findQueueItem(entry->listeners, hasCallback, &callback)) {
    logNamedAddress(LOG_WARNING, reinterpret_cast<void *>(callback), "report listener already registered: %u", report);
    return nullptr;
  }

  auto *listener = new (std::nothrow) ReportListener{nullptr, callback, data};
  if (!listener) {
    logOutOfMemory();
    return nullptr;
  }
  // The element exists only once the listener is queued, so it is filled in afterwards. On failure
  // no queue owns the listener, and it is deleted here.
  if (!(listener->element = addQueueItem(entry->listeners, listener))) {
    delete listener;
    return nullptr;
  }
  logNamedAddress(LOG_DEBUG, reinterpret_cast<void *>(callback), "report listener registered: %u", report);
  return listener;
}

void unregisterReportListener(ReportListener *listener) { removeQueueElement(listener->element); }

void notifyReportListeners(unsigned report, const void *data) {
  ReportEntry *entry = findReportEntry(report);
  if (!entry || !entry->listeners) return;

  // Taken first, so that a listener may unregister itself or another one
  // while it is called.
  std::vector<ReportListener> listeners;
  listeners.reserve(queueLength(entry->listeners));
  visitQueue(entry->listeners, collectListener, &listeners);
  // The copies fix who is called: a listener added during the round waits for the next report.
  for (const ReportListener &listener : listeners) {
    const ReportNotice notice = {report, data, listener.data};
    listener.callback(&notice);
  }
}
