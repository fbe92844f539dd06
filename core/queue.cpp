/*
 * Implements a circular doubly linked queue whose elements point at caller-supplied items. Adding
 * takes an element from the program-wide recycled list, or allocates one, ties it to its queue and
 * then places it in the ring, at the tail or where the queue's order function puts it. Removal
 * runs the other way: out of the ring, optional release of the item, out of the queue, onto the
 * recycled list. One lock covers the recycled list; the queues themselves take no lock here.
 */
#include "core/queue.h"

#include <new>

#include "core/lock.h"
#include "core/log.h"
#include "core/program.h"

namespace {

// Program-wide: removed elements are kept for reuse (newest first, linked
// through next) so that the event loop's frequent add/remove stays away from
// the allocator. Only the exit action "queue" frees them.
QueueElement *recycledElements = nullptr;
unsigned recycledCount = 0;
void *recycledElementsLock = nullptr;
bool exitActionRegistered = false;

// Linked elements always have a nonzero identifier; 0 marks an element that
// is not in a queue, so the counter skips it when it wraps.
unsigned identifierCounter = 0;

int makeIdentifier() {
  do {
    // The mask keeps the counter within 31 bits, so the cast gives a positive int: after
    // 0x7FFFFFFF the sum masks to 0, the loop runs again and the result is 1.
    identifierCounter = (identifierCounter + 1) & 0x7FFFFFFFu;
  } while (identifierCounter == 0);
  return static_cast<int>(identifierCounter);
}

// Holds the write lock for its scope, so a value returned from under it is copied before the
// destructor lets go. When getLock gives null, both obtaining and releasing are skipped.
class RecycledElementsGuard {
 public:
  RecycledElementsGuard() : lock_(getLock(&recycledElementsLock, "queue-discarded-elements")) {
    if (lock_) obtainLock(lock_, LOCK_WRITE);
  }
  ~RecycledElementsGuard() {
    if (lock_) releaseLock(lock_);
  }
  RecycledElementsGuard(const RecycledElementsGuard &) = delete;
  RecycledElementsGuard &operator=(const RecycledElementsGuard &) = delete;

 private:
  void *lock_;
};

void freeRecycledElements(void *data) {
  RecycledElementsGuard guard;
  while (QueueElement *element = recycledElements) {
    recycledElements = element->next;
    delete element;
  }
  recycledCount = 0;
  // Cleared so that a queue created after this action has run registers it again.
  exitActionRegistered = false;
}

QueueElement *takeRecycledElement() {
  RecycledElementsGuard guard;
  QueueElement *element = recycledElements;
  if (element) {
    recycledElements = element->next;
    recycledCount -= 1;
    // discardElement has already cleared the other fields, so dropping the list link makes this
    // element equal to a new QueueElement{}.
    element->next = nullptr;
  }
  return element;
}

void recycleElement(QueueElement *element) {
  RecycledElementsGuard guard;
  element->next = recycledElements;
  recycledElements = element;
  recycledCount += 1;
}

void linkToQueue(QueueElement *element, Queue *queue) {
  element->queue = queue;
  element->identifier = makeIdentifier();
  queue->size += 1;
}

// Clears the queue pointer that unlinkFromRing reads, so it has to run after it.
void unlinkFromQueue(QueueElement *element) {
  element->queue->size -= 1;
  element->queue = nullptr;
  element->identifier = 0;
}

void unlinkFromRing(QueueElement *element) {
  Queue *queue = element->queue;
  // An element that is its own neighbour is the only one, so the ring becomes empty.
  if (element->next == element) {
    queue->head = nullptr;
  } else {
    element->previous->next = element->next;
    element->next->previous = element->previous;
    if (queue->head == element) queue->head = element->next;
  }
  element->next = element->previous = nullptr;
}

void insertBefore(QueueElement *element, QueueElement *reference) {
  element->next = reference;
  element->previous = reference->previous;
  element->previous->next = element;
  reference->previous = element;
}

// Sorted queues keep ascending order; an element that orders before no
// existing one goes to the tail, so equal keys stay first in, first out.
void placeElement(QueueElement *element) {
  // In a queue holding keys 1, 3, 3, a new 2 stops at the first 3 and goes before it, while
  // another 3 orders before none and goes last.
  Queue *queue = element->queue;
  QueueElement *head = queue->head;
  if (!head) {
    element->next = element->previous = element;
    queue->head = element;
    return;
  }

  if (queue->orderItems) {
    QueueElement *existing = head;
    do {
      if (queue->orderItems(element->item, existing->item, queue->data)) {
        insertBefore(element, existing);
        if (existing == head) queue->head = element;
        return;
      }
      existing = existing->next;
    } while (existing != head);
  }

  // The place before the head is the tail of the ring, so head stays as it is.
  insertBefore(element, head);
}

void discardElement(QueueElement *element, bool release) {
  Queue *queue = element->queue;
  unlinkFromRing(element);
  // Runs once the ring is whole again without the element, but before unlinkFromQueue, so size
  // still counts it during the call.
  if (release && element->item && queue->releaseItem) queue->releaseItem(element->item, queue->data);
  element->item = nullptr;
  unlinkFromQueue(element);
  recycleElement(element);
}

void destroyProgramQueue(void *data) {
  Queue **variable = static_cast<Queue **>(data);
  if (*variable) {
    destroyQueue(*variable);
    *variable = nullptr;
  }
}

}  // namespace

Queue *createQueue(ItemReleaseFunction releaseItem, ItemOrderFunction orderItems) {
  Queue *queue = new (std::nothrow) Queue{nullptr, 0, nullptr, releaseItem, orderItems};
  if (!queue) {
    logOutOfMemory();
    return nullptr;
  }

  if (!exitActionRegistered) {
    exitActionRegistered = true;
    addExitAction("queue", freeRecycledElements, nullptr);
  }
  return queue;
}

void clearQueue(Queue *queue) {
  while (queue->head) removeQueueElement(queue->head);
}

// Items go first because their release function receives queue->data; the data itself is not
// released here.
void destroyQueue(Queue *queue) {
  clearQueue(queue);
  delete queue;
}

// The exit action gets the variable's address, not the queue, so the variable must live until
// then. destroyProgramQueue sets it to null, after which a call with create set builds and
// registers anew. If make gives null, nothing is registered and null is returned.
Queue *obtainProgramQueue(Queue **variable, const char *exitActionName, int create, Queue *(*make)(void *data),
                          void *data) {
  if (!*variable && create) {
    if ((*variable = make(data))) addExitAction(exitActionName, destroyProgramQueue, variable);
  }
  return *variable;
}

// When no element can be allocated the result is null, the queue is unchanged and the item is not
// released.
QueueElement *addQueueItem(Queue *queue, void *item) {
  QueueElement *element = takeRecycledElement();
  if (!element) {
    element = new (std::nothrow) QueueElement{};
    if (!element) {
      logOutOfMemory();
      return nullptr;
    }
  }

  // placeElement reads the element's queue, and the order function its item, so both are set
  // before it runs.
  linkToQueue(element, queue);
  element->item = item;
  placeElement(element);
  return element;
}

// Puts an element where its item now belongs, for example after its sort key changed; in an
// unsorted queue it goes to the tail. Identifier and size stay the same.
void requeueElement(QueueElement *element) {
  unlinkFromRing(element);
  placeElement(element);
}

// The element keeps its address and item, but linkToQueue gives it a new identifier, so one saved
// earlier no longer matches.
void moveElementToQueue(QueueElement *element, Queue *target) {
  unlinkFromRing(element);
  unlinkFromQueue(element);
  linkToQueue(element, target);
  placeElement(element);
}

void removeQueueElement(QueueElement *element) { discardElement(element, true); }

// Hands the item over without calling releaseItem. Null means an empty queue or a null item.
void *takeQueueHead(Queue *queue) {
  QueueElement *head = queue->head;
  if (!head) return nullptr;
  void *item = head->item;
  discardElement(head, false);
  return item;
}

// Removes the first element holding this very pointer and leaves the item unreleased.
bool removeQueueItem(Queue *queue, void *item) {
  QueueElement *element = findElementWithItem(queue, item);
  if (!element) return false;
  discardElement(element, false);
  return true;
}

int queueLength(const Queue *queue) { return queue->size; }

QueueElement *getQueueHead(const Queue *queue) { return queue->head; }

QueueElement *getQueueTail(const Queue *queue) { return queue->head ? queue->head->previous : nullptr; }

void *getQueueData(const Queue *queue) { return queue->data; }

void *replaceQueueData(Queue *queue, void *data) {
  void *previous = queue->data;
  queue->data = data;
  return previous;
}

Queue *getElementQueue(const QueueElement *element) { return element->queue; }

int getElementIdentifier(const QueueElement *element) { return element->identifier; }

void *queueElementItem(const QueueElement *element) { return element->item; }

namespace {

// Walks from whichever end is nearer to the wanted position.
QueueElement *walkTo(const Queue *queue, unsigned index, bool fromHead) {
  unsigned size = static_cast<unsigned>(queue->size);
  if (index >= size) return nullptr;
  // In a queue of 5, index 3 from the head is index 1 from the tail, so one step replaces three.
  // An empty queue has already returned, so head is not null below.
  unsigned other = size - index - 1;
  if (other < index) {
    index = other;
    fromHead = !fromHead;
  }

  QueueElement *element = fromHead ? queue->head : queue->head->previous;
  while (index-- > 0) element = fromHead ? element->next : element->previous;
  return element;
}

}  // namespace

QueueElement *getElementAt(const Queue *queue, unsigned index) { return walkTo(queue, index, true); }

QueueElement *getElementFromEnd(const Queue *queue, unsigned index) { return walkTo(queue, index, false); }

// The test must not remove the element it is given, since next is read from it afterwards.
QueueElement *findQueueElement(const Queue *queue, ItemTestFunction test, void *data) {
  QueueElement *head = queue->head;
  if (!head) return nullptr;
  QueueElement *element = head;
  do {
    if (test(element->item, data)) return element;
    element = element->next;
  } while (element != head);
  return nullptr;
}

void *findQueueItem(const Queue *queue, ItemTestFunction test, void *data) {
  QueueElement *element = findQueueElement(queue, test, data);
  return element ? element->item : nullptr;
}

namespace {

int isSameItem(const void *item, void *data) { return item == data; }

}  // namespace

QueueElement *findElementWithItem(const Queue *queue, void *item) { return findQueueElement(queue, isSameItem, item); }

// Stops at the first element for which the visitor gives nonzero and returns it; if that call also
// removed the element, the pointer refers to a recycled one.
QueueElement *visitQueue(const Queue *queue, ItemTestFunction visitor, void *data) {
  QueueElement *element = queue->head;
  while (element) {
    // Read ahead so that the visitor may remove the element it is given.
    QueueElement *next = element->next;
    // Checked before the call because removing the head makes its successor the new head; a later
    // check would take that successor for the end and skip it.
    if (next == queue->head) next = nullptr;
    if (visitor(element->item, data)) return element;
    element = next;
  }
  return nullptr;
}

unsigned countRecycledQueueElements() {
  RecycledElementsGuard guard;
  return recycledCount;
}
