/*
 * Declares the queue functions and the two structures behind them. A queue from createQueue holds
 * item pointers in elements that these functions allocate, link and recycle. Its two optional
 * callbacks decide how an item is released and where a new one is placed.
 */
#pragma once
// The system's one container: a circular doubly linked list of elements.
#include "core/owned.h"

struct Queue;
struct QueueElement;

using ItemReleaseFunction = void (*)(void *item, void *queueData);
using ItemOrderFunction = int (*)(const void *newItem, const void *existingItem, void *queueData);
using ItemTestFunction = int (*)(const void *item, void *data);

struct QueueElement {
  // A lone element links to itself. On the recycled list, next chains the waiting elements and
  // previous is null.
  QueueElement *next;
  QueueElement *previous;
  Queue *queue;
  int identifier;
  void *item;
};

struct Queue {
  // Null when the queue is empty; the tail is head->previous.
  QueueElement *head;
  int size;
  void *data;
  // May be null, and items are then dropped without a call. removeQueueElement and clearQueue use
  // it; takeQueueHead and removeQueueItem do not.
  ItemReleaseFunction releaseItem;
  // Nonzero puts the new item before the existing one; a null function keeps insertion order.
  ItemOrderFunction orderItems;
};

Queue *createQueue(ItemReleaseFunction releaseItem, ItemOrderFunction orderItems);
void clearQueue(Queue *queue);
void destroyQueue(Queue *queue);
using OwnedQueue = Owned<Queue, destroyQueue>;
Queue *obtainProgramQueue(Queue **variable, const char *exitActionName, int create, Queue *(*make)(void *data),
                          void *data);

QueueElement *addQueueItem(Queue *queue, void *item);
void requeueElement(QueueElement *element);
void moveElementToQueue(QueueElement *element, Queue *target);

void removeQueueElement(QueueElement *element);
void *takeQueueHead(Queue *queue);
bool removeQueueItem(Queue *queue, void *item);

int queueLength(const Queue *queue);
QueueElement *getQueueHead(const Queue *queue);
QueueElement *getQueueTail(const Queue *queue);
void *getQueueData(const Queue *queue);
void *replaceQueueData(Queue *queue, void *data);
Queue *getElementQueue(const QueueElement *element);
int getElementIdentifier(const QueueElement *element);
void *queueElementItem(const QueueElement *element);
QueueElement *getElementAt(const Queue *queue, unsigned index);
QueueElement *getElementFromEnd(const Queue *queue, unsigned index);

QueueElement *findQueueElement(const Queue *queue, ItemTestFunction test, void *data);
void *findQueueItem(const Queue *queue, ItemTestFunction test, void *data);
QueueElement *findElementWithItem(const Queue *queue, void *item);
// The visitor may remove the element it is given, and only that one.
QueueElement *visitQueue(const Queue *queue, ItemTestFunction visitor, void *data);

// How many removed elements wait on the program-wide free list for reuse.
unsigned countRecycledQueueElements();
