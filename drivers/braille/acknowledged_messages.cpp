// Messages that the display acknowledges one at a time: one is in flight
// while the acknowledgement alarm is set, the others wait in the display's
// queue, where a newer message replaces a waiting one of its type.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/loop/alarm.h"
#include "core/queue.h"
#include "drivers/braille/display_connection.h"
#include "drivers/braille/driver_base.h"

namespace {

constexpr int messageLog = LOG_CATEGORY(OUTPUT_PACKETS);

void logDisplayMessage(const char *action, const DisplayMessage *message) {
  logHexBytes(messageLog, "%s", message->bytes, message->size, action);
}

void releaseDisplayMessage(void *item, void *) { std::free(item); }

void handleMissingAcknowledgement(const AlarmNotice *notice);

void startAcknowledgementAlarm(BrailleDisplay *display) {
  if (display->acknowledgementAlarm) {
    moveAlarmIn(display->acknowledgementAlarm, display->acknowledgementTimeout);
  } else {
    addAlarmIn(&display->acknowledgementAlarm, display->acknowledgementTimeout, handleMissingAcknowledgement, display);
  }
}

void stopAcknowledgementAlarm(BrailleDisplay *display) {
  if (!display->acknowledgementAlarm) return;
  cancelHandle(display->acknowledgementAlarm);
  display->acknowledgementAlarm = nullptr;
}

// A write that failed leaves nothing to wait for: what is still queued is
// dropped too, else stale cells would follow newer ones.
void discardDisplayMessages(BrailleDisplay *display) {
  if (!display->messageQueue) return;
  while (auto *message = static_cast<DisplayMessage *>(takeQueueHead(display->messageQueue))) {
    logDisplayMessage("discarded", message);
    std::free(message);
  }
}

bool sendNextDisplayMessage(BrailleDisplay *display) {
  bool written = false;
  bool ok = true;

  if (display->messageQueue) {
    if (auto *message = static_cast<DisplayMessage *>(takeQueueHead(display->messageQueue))) {
      logDisplayMessage("dequeued", message);
      written = writeDisplayPacket(display, message->endpoint, message->bytes, message->size);
      std::free(message);
      if (written) {
        startAcknowledgementAlarm(display);
        return true;
      }
      ok = false;
      discardDisplayMessages(display);
    }
  }

  stopAcknowledgementAlarm(display);
  return ok;
}

void handleMissingAcknowledgement(const AlarmNotice *notice) {
  auto *display = static_cast<BrailleDisplay *>(notice->data);
  freeHandle(display->acknowledgementAlarm);
  display->acknowledgementAlarm = nullptr;

  if (++display->missingAcknowledgements < display->missingAcknowledgementLimit) {
    logPrintf(LOG_WARNING, "missing braille message acknowledgement");
    sendNextDisplayMessage(display);
  } else {
    logPrintf(LOG_WARNING, "too many missing braille message acknowledgements");
    display->failed = 1;
  }
}

int isMessageType(const void *item, void *data) {
  return static_cast<const DisplayMessage *>(item)->type == *static_cast<const int *>(data);
}

}  // namespace

bool sendDisplayMessage(BrailleDisplay *display, ResourceEndpoint *endpoint, int type, const void *bytes,
                        size_t count) {
  if (!display->acknowledgementAlarm) {
    if (!writeDisplayPacket(display, endpoint, bytes, count)) return false;
    startAcknowledgementAlarm(display);
    return true;
  }

  if (!display->messageQueue && !(display->messageQueue = createQueue(releaseDisplayMessage, nullptr))) {
    return false;
  }

  auto *message = static_cast<DisplayMessage *>(std::malloc(sizeof(DisplayMessage) + count));
  if (!message) {
    logOutOfMemory();
    return false;
  }
  message->endpoint = endpoint;
  message->type = type;
  message->size = static_cast<int>(count);
  std::memcpy(message->bytes, bytes, count);

  if (QueueElement *older = findQueueElement(display->messageQueue, isMessageType, &type)) {
    logDisplayMessage("unqueued", static_cast<DisplayMessage *>(older->item));
    removeQueueElement(older);
  }

  if (!addQueueItem(display->messageQueue, message)) {
    logDisplayMessage("discarded", message);
    std::free(message);
    return false;
  }
  logDisplayMessage("enqueued", message);
  return true;
}

bool noteMessageAcknowledged(BrailleDisplay *display) {
  logPrintf(messageLog, "acknowledged");
  display->missingAcknowledgements = 0;
  // The display answered, so what was written before has arrived: without
  // this the delay would only grow while messages flow, and the close would
  // wait for all of them.
  display->writeDelay = 0;
  return sendNextDisplayMessage(display);
}

void stopDisplayMessages(BrailleDisplay *display) {
  stopAcknowledgementAlarm(display);
  if (display->messageQueue) {
    destroyQueue(display->messageQueue);
    display->messageQueue = nullptr;
  }
}
