/*
 * Exercises the queue as a ring of elements that carry untyped item pointers: placement, removal,
 * release, recycling, visiting and moves between queues. Items are small local structs declared
 * before their queue, so they outlive it, and tagsOf() turns a queue into a string while checking
 * the links of the ring. Removed elements go to a free list that all queues share, so counts of
 * recycled elements are compared with a starting value. The last test runs in a child process
 * because it drains the exit list.
 */
#include "core/queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/program.h"

namespace {

// The key decides the place in a sorted queue; the tag tells apart items whose keys are equal.
struct Item {
  int key;
  char tag;
};

// True puts the new item in front of the existing one. The comparison is strict, so an item with
// an equal key goes behind those already there.
int orderByKey(const void *newItem, const void *existingItem, void *queueData) {
  return static_cast<const Item *>(newItem)->key < static_cast<const Item *>(existingItem)->key;
}

// Walks from the head until it meets the head again, which is why an empty queue must return
// early. Each item is dereferenced, so the queue must hold no null item.
std::string tagsOf(const Queue *queue) {
  std::string tags;
  const QueueElement *head = getQueueHead(queue);
  if (!head) return tags;
  const QueueElement *element = head;
  do {
    tags += static_cast<const Item *>(queueElementItem(element))->tag;
    // The ring must hold together in both directions.
    EXPECT_EQ(element->next->previous, element);
    EXPECT_EQ(getElementQueue(element), queue);
    element = element->next;
  } while (element != head);
  EXPECT_EQ(static_cast<int>(tags.size()), queueLength(queue));
  return tags;
}

// Without a release function the queue leaves its items alone; without an order function new items
// go to the tail.
OwnedQueue makeQueue(ItemReleaseFunction release = nullptr, ItemOrderFunction order = nullptr) {
  return OwnedQueue(createQueue(release, order));
}

struct PlacementCase {
  const char *name;
  bool sorted;
  std::vector<Item> added;
  const char *expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PlacementCase &test, std::ostream *stream) { *stream << test.name; }

class QueuePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(QueuePlacement, KeepsOrderAndTiesFirstInFirstOut) {
  const PlacementCase &test = GetParam();
  // A copy is needed because the parameter is const while the queue takes plain void pointers. The
  // queue stores addresses inside this vector, so it must not grow while they are in use.
  std::vector<Item> items = test.added;
  OwnedQueue queue = makeQueue(nullptr, test.sorted ? orderByKey : nullptr);
  for (Item &item : items) ASSERT_NE(addQueueItem(queue.get(), &item), nullptr);
  EXPECT_EQ(tagsOf(queue.get()), test.expected);

  // A null return ends the loop as the sign of an empty queue, which works because no null item
  // was added.
  std::string taken;
  while (void *item = takeQueueHead(queue.get())) taken += static_cast<Item *>(item)->tag;
  EXPECT_EQ(taken, test.expected);
  EXPECT_EQ(queueLength(queue.get()), 0);
  EXPECT_EQ(getQueueHead(queue.get()), nullptr);
  EXPECT_EQ(getQueueTail(queue.get()), nullptr);
}

// In EqualKeysAfterEarlierOnes the first three items give "abc". B has key 2, which is not less
// than b's 2 but is less than c's 3, giving "abBc"; X follows in the same way, giving "abBXc". The
// case names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePlacement,
    testing::Values(PlacementCase{"Ascending", true, {{3, 'c'}, {1, 'a'}, {2, 'b'}}, "abc"},
                    PlacementCase{
                        "EqualKeysAfterEarlierOnes", true, {{3, 'c'}, {2, 'b'}, {1, 'a'}, {2, 'B'}, {2, 'X'}}, "abBXc"},
                    PlacementCase{"SmallestBecomesHead", true, {{2, 'b'}, {3, 'c'}, {1, 'a'}}, "abc"},
                    PlacementCase{"LargestGoesToTail", true, {{1, 'a'}, {2, 'b'}, {9, 'z'}}, "abz"},
                    PlacementCase{"UnsortedAppends", false, {{3, 'c'}, {1, 'a'}, {2, 'b'}}, "cab"}),
    [](const testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

// Each pair is the released item and the queue data passed along with it.
struct ReleaseLog {
  std::vector<std::pair<void *, void *>> calls;
};

// Casts the queue data to the log, so replaceQueueData() must have set it before the first
// release.
void recordRelease(void *item, void *queueData) {
  static_cast<ReleaseLog *>(queueData)->calls.emplace_back(item, queueData);
}

TEST(Queue, ReleasesOnlyWhatItRemovesItself) {
  ReleaseLog log;
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'}, d{4, 'd'}, stranger{5, 's'};
  OwnedQueue queue = makeQueue(recordRelease);
  EXPECT_EQ(replaceQueueData(queue.get(), &log), nullptr);
  EXPECT_EQ(getQueueData(queue.get()), &log);

  QueueElement *first = addQueueItem(queue.get(), &a);
  addQueueItem(queue.get(), &b);
  addQueueItem(queue.get(), nullptr);
  addQueueItem(queue.get(), &c);
  addQueueItem(queue.get(), &d);

  // An item that is not in the queue gives false and changes nothing; the length of 5 includes the
  // null item.
  EXPECT_FALSE(removeQueueItem(queue.get(), &stranger));
  EXPECT_EQ(queueLength(queue.get()), 5);
  EXPECT_TRUE(removeQueueItem(queue.get(), &c));
  EXPECT_EQ(takeQueueHead(queue.get()), &a);
  // Removing by item and taking the head both leave the item to the caller, so neither calls the
  // release function.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(getElementIdentifier(first), 0);

  // With c and a gone the queue is b, null, d. Removing an element, unlike removing by item,
  // releases what it carries, here b.
  removeQueueElement(getQueueHead(queue.get()));
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, &b);
  EXPECT_EQ(log.calls[0].second, &log);

  // The null item is never handed to the release function.
  clearQueue(queue.get());
  // Clearing removes two elements but adds one call, the one for d.
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[1].first, &d);
  EXPECT_EQ(queueLength(queue.get()), 0);
}

TEST(Queue, RemovedElementsAreRecognisedAndRecycledNewestFirst) {
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'};
  OwnedQueue queue = makeQueue();
  QueueElement *first = addQueueItem(queue.get(), &a);
  QueueElement *second = addQueueItem(queue.get(), &b);
  int firstIdentifier = getElementIdentifier(first);
  int secondIdentifier = getElementIdentifier(second);
  EXPECT_NE(firstIdentifier, 0);
  EXPECT_NE(secondIdentifier, firstIdentifier);

  // Earlier tests may have left elements on the shared free list, so only the difference from this
  // count means anything.
  unsigned recycled = countRecycledQueueElements();
  removeQueueElement(first);
  // Removed last, so this is the element that the next addQueueItem() hands out again.
  removeQueueElement(second);
  EXPECT_EQ(countRecycledQueueElements(), recycled + 2);
  for (QueueElement *element : {first, second}) {
    EXPECT_EQ(getElementIdentifier(element), 0);
    EXPECT_EQ(getElementQueue(element), nullptr);
    EXPECT_EQ(queueElementItem(element), nullptr);
  }

  // The newest removed element comes back first, under a fresh identifier,
  // so a handle that remembers the old one sees that it is stale.
  QueueElement *reused = addQueueItem(queue.get(), &c);
  EXPECT_EQ(reused, second);
  EXPECT_NE(getElementIdentifier(reused), 0);
  EXPECT_NE(getElementIdentifier(reused), secondIdentifier);
  EXPECT_NE(getElementIdentifier(reused), firstIdentifier);
  // One of the two recycled elements is back in use, which leaves the count one above the start.
  EXPECT_EQ(countRecycledQueueElements(), recycled + 1);
  EXPECT_EQ(tagsOf(queue.get()), "c");
}

TEST(Queue, PositionsFromEitherEnd) {
  Item items[5] = {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}, {4, 'e'}};
  OwnedQueue queue = makeQueue();
  EXPECT_EQ(getElementAt(queue.get(), 0), nullptr);
  EXPECT_EQ(getElementFromEnd(queue.get(), 0), nullptr);
  for (Item &item : items) addQueueItem(queue.get(), &item);

  for (unsigned index = 0; index < 5; index += 1) {
    SCOPED_TRACE(index);
    ASSERT_NE(getElementAt(queue.get(), index), nullptr);
    EXPECT_EQ(queueElementItem(getElementAt(queue.get(), index)), &items[index]);
    // Positions from the end start at 0 for the tail: index 1 gives items[3], which is 'd'.
    EXPECT_EQ(queueElementItem(getElementFromEnd(queue.get(), index)), &items[4 - index]);
  }
  EXPECT_EQ(getElementAt(queue.get(), 4), getQueueTail(queue.get()));
  EXPECT_EQ(getElementAt(queue.get(), 5), nullptr);
  EXPECT_EQ(getElementFromEnd(queue.get(), 5), nullptr);
  // The largest unsigned value must be treated as past the end and not wrap round to a valid
  // element.
  EXPECT_EQ(getElementAt(queue.get(), ~0u), nullptr);
}

// Tests the item for null first, because a queue may hold null items. The data points to the key
// that is sought.
int hasKey(const void *item, void *data) {
  return item && static_cast<const Item *>(item)->key == *static_cast<int *>(data);
}

TEST(Queue, FindsTheFirstMatchFromTheHead) {
  Item a{1, 'a'}, b{2, 'b'}, c{2, 'c'};
  OwnedQueue queue = makeQueue();
  int two = 2, nine = 9;
  EXPECT_EQ(findQueueElement(queue.get(), hasKey, &two), nullptr);

  addQueueItem(queue.get(), &a);
  QueueElement *second = addQueueItem(queue.get(), &b);
  addQueueItem(queue.get(), &c);
  // Both b and c have key 2; b is nearer the head and wins.
  EXPECT_EQ(findQueueElement(queue.get(), hasKey, &two), second);
  EXPECT_EQ(findQueueItem(queue.get(), hasKey, &two), &b);
  EXPECT_EQ(findQueueElement(queue.get(), hasKey, &nine), nullptr);
  EXPECT_EQ(findQueueItem(queue.get(), hasKey, &nine), nullptr);
  EXPECT_EQ(findElementWithItem(queue.get(), &b), second);
  // Items are matched by address, and the address of a local int was never added.
  EXPECT_EQ(findElementWithItem(queue.get(), &nine), nullptr);
}

struct Visit {
  Queue *queue;
  std::string seen;
  // Tags of the items that the visitor takes out of the queue while it is being walked.
  std::string removeTags;
  // A value of 0 matches no tag, so the visit runs to the end.
  char stopAt;
};

// A nonzero return stops the visit and makes visitQueue() return the current element. The stop
// test comes before the removal, so the element that is returned is still in the queue.
int visitAndRemove(const void *item, void *data) {
  Visit &visit = *static_cast<Visit *>(data);
  char tag = static_cast<const Item *>(item)->tag;
  visit.seen += tag;
  if (tag == visit.stopAt) return 1;
  if (visit.removeTags.find(tag) != std::string::npos) {
    removeQueueItem(visit.queue, const_cast<void *>(item));
  }
  return 0;
}

TEST(Queue, VisitorMayRemoveTheElementItIsGiven) {
  struct Case {
    const char *removeTags;
    char stopAt;
    const char *seen;
    const char *left;
    char found;
  };
  // In the third case a is seen and removed, b is seen and kept, and c stops the visit: seen is
  // "abc", left is "bcd", and d is never reached.
  const Case cases[] = {
      {"abcd", 0, "abcd", "", 0},  // everything, the head each time
      {"bd", 0, "abcd", "ac", 0},  // some in the middle and the tail
      {"a", 'c', "abc", "bcd", 'c'},
      {"", 0, "abcd", "abcd", 0},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.removeTags);
    Item items[4] = {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}};
    OwnedQueue queue = makeQueue();
    for (Item &item : items) addQueueItem(queue.get(), &item);
    Visit visit{queue.get(), "", test.removeTags, test.stopAt};

    QueueElement *found = visitQueue(queue.get(), visitAndRemove, &visit);
    EXPECT_EQ(visit.seen, test.seen);
    EXPECT_EQ(tagsOf(queue.get()), test.left);
    if (test.found) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(static_cast<Item *>(queueElementItem(found))->tag, test.found);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

TEST(Queue, RequeueAndMoveKeepTheTargetSorted) {
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'}, x{2, 'x'};
  OwnedQueue source = makeQueue(nullptr, orderByKey);
  OwnedQueue target = makeQueue(nullptr, orderByKey);
  QueueElement *first = addQueueItem(source.get(), &a);
  addQueueItem(source.get(), &b);
  addQueueItem(source.get(), &c);
  addQueueItem(target.get(), &x);

  int identifier = getElementIdentifier(first);
  // Changing a key does not move the element; the order is wrong until requeueElement() places it
  // again. With key 5, a goes behind b and c, giving "bca".
  a.key = 5;
  requeueElement(first);
  EXPECT_EQ(tagsOf(source.get()), "bca");
  // Requeueing within one queue keeps the identifier, so handles to the element stay valid. A move
  // to another queue, below, gives a new one.
  EXPECT_EQ(getElementIdentifier(first), identifier);

  // A sole element requeued stays the head.
  QueueElement *sole = getQueueHead(target.get());
  requeueElement(sole);
  EXPECT_EQ(tagsOf(target.get()), "x");

  moveElementToQueue(first, target.get());
  EXPECT_EQ(tagsOf(source.get()), "bc");
  // The target's order function decides the place: key 5 goes behind x with key 2. After the
  // change to 0, the move back puts a at the head of the source.
  EXPECT_EQ(tagsOf(target.get()), "xa");
  EXPECT_NE(getElementIdentifier(first), identifier);
  EXPECT_NE(getElementIdentifier(first), 0);

  a.key = 0;
  moveElementToQueue(first, source.get());
  EXPECT_EQ(tagsOf(source.get()), "abc");
  EXPECT_EQ(tagsOf(target.get()), "x");
}

int makeCalls = 0;
// Counts every call of countRelease(), so it has to be set to zero just before the step that is
// measured.
int releasedAtExit = 0;

void countRelease(void *item, void *queueData) { releasedAtExit += 1; }

Queue *makeCountingQueue(void *data) {
  makeCalls += 1;
  return createQueue(countRelease, nullptr);
}

TEST(ProgramQueue, IsMadeOnDemandAndDestroyedAtExit) {
  // Static, so that the variable still exists whenever an exit action writes to it.
  static Queue *variable = nullptr;
  makeCalls = 0;
  // With 0 as the create argument a missing queue is only reported as null; the maker is not
  // called.
  EXPECT_EQ(obtainProgramQueue(&variable, "test-queue", 0, makeCountingQueue, nullptr), nullptr);
  EXPECT_EQ(makeCalls, 0);

  // The statement runs in a child, so draining the exit list there leaves this process untouched.
  // A second request must return the same queue without another call of the maker. Three items are
  // added and one is removed before the counter is reset, so the exit run must release exactly
  // two. Every condition is folded into the exit status, since failures recorded in the child
  // would not reach the parent.
  EXPECT_EXIT(
      {
        static int items[3];
        Queue *queue = obtainProgramQueue(&variable, "test-queue", 1, makeCountingQueue, nullptr);
        bool made = queue && makeCalls == 1 &&
                    obtainProgramQueue(&variable, "test-queue", 1, makeCountingQueue, nullptr) == queue &&
                    makeCalls == 1;
        for (int &item : items) addQueueItem(queue, &item);
        removeQueueElement(getQueueHead(queue));
        releasedAtExit = 0;

        // The program queue goes first, then the free list that its elements
        // have joined.
        runExitActions();
        bool ok = made && variable == nullptr && releasedAtExit == 2 && countRecycledQueueElements() == 0;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
