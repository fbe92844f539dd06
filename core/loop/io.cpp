/*
 * Serves monitors and asynchronous transfers for the wait loop, at most one operation per call of
 * handleIoOperation. Operations are queued under a function entry, one entry for each pair of
 * descriptor and method table, and the entries hang in the IoData of the thread data. A request
 * builds an extension, and makeOperation hands it to a new operation, creating the entry when
 * needed. A pass marks the current operation of the entries in shared select sets, polls, then
 * transfers, calls back and either keeps or removes the chosen operation. Callbacks may cancel
 * their own operation or run the loop again, which the flags make possible.
 */
#include "core/loop/io.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/loop/descriptor_poll.h"
#include "core/loop/thread_data.h"
#include "core/timing.h"

struct IoFunction;
struct IoOperation;
struct SelectSlot;

// beginFunction and finishOperation are called without a null test and must be set; the other
// methods may be null. A null transfer marks a monitor, which also decides the type of the
// extension and which operation is current. finishOperation returns 0 to have the operation
// removed, anything else to keep it.
struct IoMethods {
  const char *name;
  void (*beginFunction)(IoFunction *function);
  void (*endFunction)(IoFunction *function);
  void (*startOperation)(IoOperation *operation);
  void (*transfer)(IoOperation *operation);
  void (*cancelOperation)(IoOperation *operation);
  int (*finishOperation)(IoOperation *operation);
};

// Shared by the operations with the same descriptor and method table. It owns their queue; set
// points into the program-wide descriptorSets and is not owned.
struct IoFunction {
  int fd;
  const IoMethods *methods;
  Queue *operations;
  DescriptorSet *set;
};

// ACTIVE: the finish method is running, so the operation must not be freed or entered again.
// DELETE: remove it once that method returns. FINISHED: a result is held already, so the next pass
// delivers it without polling or transferring.
enum {
  IO_OPERATION_ACTIVE = 0x01,
  IO_OPERATION_DELETE = 0x02,
  IO_OPERATION_FINISHED = 0x04,
};

struct IoOperation {
  IoFunction *function;
  void *extension;
  void *data;
  // Points into a vector local to one pass, so it means nothing after that pass and is reset at
  // the start of the next.
  SelectSlot *slot;
  int error;
  uint8_t flags;
};

struct SelectSlot {
  fd_set *set;
  int fd;
};

struct MonitorExtension {
  MonitorCallback callback;
};

struct TransferBuffer {
  union {
    InputCallback input;
    OutputCallback output;
  } callback;
  uint8_t flags;
  size_t size;
  // For input, the bytes read and not yet consumed; for output, the bytes already written. In both
  // cases the next transfer starts at this offset.
  size_t length;
  std::vector<unsigned char> bytes;
};

namespace {

constexpr int asyncCategory = LOG_CATEGORY(ASYNC_EVENTS);

// Program-wide scratch, only used inside a pass.
DescriptorSet descriptorSets[DESCRIPTOR_SET_COUNT];

template <typename Callback>
void *addressOf(Callback callback) {
  return reinterpret_cast<void *>(callback);
}

bool isTransfer(const IoFunction *function) { return function->methods->transfer != nullptr; }

// Monitors: the newest one shadows older ones of the same descriptor and kind.
// Transfers: they run in the order they were asked for.
QueueElement *currentOperationElement(const IoFunction *function) {
  return isTransfer(function) ? getQueueHead(function->operations) : getQueueTail(function->operations);
}

IoOperation *currentOperation(const IoFunction *function) {
  QueueElement *element = currentOperationElement(function);
  return element ? static_cast<IoOperation *>(queueElementItem(element)) : nullptr;
}

void chooseInputSet(IoFunction *function) { function->set = &descriptorSets[DESCRIPTOR_INPUT]; }
void chooseOutputSet(IoFunction *function) { function->set = &descriptorSets[DESCRIPTOR_OUTPUT]; }
void chooseAlertSet(IoFunction *function) { function->set = &descriptorSets[DESCRIPTOR_ALERT]; }

// Records the outcome of one read or write. FINISHED is set even for a partial count; finishInput
// and finishOutput decide whether to clear it and go on.
void finishTransferStep(IoOperation *operation, ssize_t count) {
  auto *buffer = static_cast<TransferBuffer *>(operation->extension);
  if (count == -1) {
    operation->error = errno;
  } else if (count == 0) {
    buffer->flags |= IO_END_OF_FILE;
  } else {
    buffer->length += static_cast<size_t>(count);
  }
  operation->flags |= IO_OPERATION_FINISHED;
}

void readStep(IoOperation *operation) {
  auto *buffer = static_cast<TransferBuffer *>(operation->extension);
  // New bytes go behind those still held: with size 10 and length 4, up to 6 bytes are read to
  // offset 4.
  finishTransferStep(operation, readFileDescriptor(operation->function->fd, buffer->bytes.data() + buffer->length,
                                                   buffer->size - buffer->length));
}

void writeStep(IoOperation *operation) {
  auto *buffer = static_cast<TransferBuffer *>(operation->extension);
  finishTransferStep(operation, writeFileDescriptor(operation->function->fd, buffer->bytes.data() + buffer->length,
                                                    buffer->size - buffer->length));
}

int finishMonitor(IoOperation *operation) {
  auto *monitor = static_cast<MonitorExtension *>(operation->extension);
  logNamedAddress(asyncCategory, addressOf(monitor->callback), "%s", operation->function->methods->name);
  if (!monitor->callback) return 0;
  MonitorNotice notice = {operation->data, operation->error};
  return monitor->callback(&notice);
}

// Offers the held bytes and drops what the callback consumed. With 5 bytes held and 2 consumed,
// the other 3 move to the front and are offered again; with 0 consumed, all 5 stay and the next
// read appends to them.
int finishInput(IoOperation *operation) {
  auto *buffer = static_cast<TransferBuffer *>(operation->extension);
  logNamedAddress(asyncCategory, addressOf(buffer->callback.input), "%s", operation->function->methods->name);
  if (!buffer->callback.input) return 0;

  InputNotice notice = {operation->data, buffer->bytes.data(), buffer->size,
                        buffer->length,  operation->error,     static_cast<uint8_t>(buffer->flags & IO_END_OF_FILE)};
  size_t consumed = buffer->callback.input(&notice);
  // An error or the end of the file is delivered once, along with the bytes held, and then the
  // request ends whatever was consumed.
  if (operation->error || (buffer->flags & IO_END_OF_FILE)) return 0;

  operation->flags &= ~IO_OPERATION_FINISHED;
  // More than is held would underflow the length.
  if (consumed > buffer->length) consumed = buffer->length;
  if (consumed) {
    buffer->length -= consumed;
    // Source and target can overlap, which memcpy does not allow.
    std::memmove(buffer->bytes.data(), buffer->bytes.data() + consumed, buffer->length);
    // The rest is offered again at the next pass, without a new read.
    if (buffer->length) operation->flags |= IO_OPERATION_FINISHED;
  }
  return 1;
}

// The callback runs once, on an error or when everything is written. Of 100 bytes with 60 written,
// this returns 1 and the next writeStep sends 40 from offset 60.
int finishOutput(IoOperation *operation) {
  auto *buffer = static_cast<TransferBuffer *>(operation->extension);
  logNamedAddress(asyncCategory, addressOf(buffer->callback.output), "%s", operation->function->methods->name);
  if (!operation->error && buffer->length < buffer->size) {
    // The next readiness writes the rest.
    operation->flags &= ~IO_OPERATION_FINISHED;
    return 1;
  }
  if (buffer->callback.output) {
    OutputNotice notice = {operation->data, buffer->bytes.data(), buffer->size, operation->error};
    buffer->callback.output(&notice);
  }
  return 0;
}

const IoMethods inputTransferMethods = {
    "input transferred", chooseInputSet, nullptr, nullptr, readStep, nullptr, finishInput,
};
const IoMethods outputTransferMethods = {
    "output transferred", chooseOutputSet, nullptr, nullptr, writeStep, nullptr, finishOutput,
};
const IoMethods inputMonitorMethods = {
    "file input monitor", chooseInputSet, nullptr, nullptr, nullptr, nullptr, finishMonitor,
};
const IoMethods outputMonitorMethods = {
    "file output monitor", chooseOutputSet, nullptr, nullptr, nullptr, nullptr, finishMonitor,
};
const IoMethods alertMonitorMethods = {
    "file alert monitor", chooseAlertSet, nullptr, nullptr, nullptr, nullptr, finishMonitor,
};

const RequestQueueHooks ioQueueHooks = {cancelIoOperation};

// The method table tells which type the untyped extension has, so the function entry must still
// exist here. destroyIoFunction therefore destroys the operations before deleting the entry.
void releaseOperation(void *item, void *) {
  auto *operation = static_cast<IoOperation *>(item);
  if (isTransfer(operation->function)) {
    delete static_cast<TransferBuffer *>(operation->extension);
  } else {
    delete static_cast<MonitorExtension *>(operation->extension);
  }
  delete operation;
}

void destroyIoFunction(void *item, void *) {
  auto *function = static_cast<IoFunction *>(item);
  if (function->methods->endFunction) function->methods->endFunction(function);
  if (function->operations) destroyQueue(function->operations);
  delete function;
}

// With create, missing levels are built on the way and null means one could not be made. Without
// it nothing is allocated, and null means there are no entries to look at.
Queue *getFunctionQueue(bool create) {
  AsyncThreadData *thread = create ? getAsyncThreadData() : peekAsyncThreadData();
  if (!thread) return nullptr;
  if (!thread->io) {
    if (!create) return nullptr;
    if (!(thread->io = new (std::nothrow) IoData{})) {
      logOutOfMemory();
      return nullptr;
    }
  }
  IoData *io = thread->io;
  if (!io->functions && create) io->functions = createQueue(destroyIoFunction, nullptr);
  return io->functions;
}

struct FunctionKey {
  int fd;
  const IoMethods *methods;
};

int isFunctionFor(const void *item, void *data) {
  auto *function = static_cast<const IoFunction *>(item);
  auto *key = static_cast<const FunctionKey *>(data);
  return function->fd == key->fd && function->methods == key->methods;
}

struct OperationParameters {
  int fd;
  const IoMethods *methods;
  void *extension;
  void *data;
};

// Runs as the creation step of createRequest. On failure it undoes what it made and leaves
// request->extension set, which tells addOperation to free it.
QueueElement *makeOperation(void *parameters) {
  auto *request = static_cast<OperationParameters *>(parameters);
  Queue *functions = getFunctionQueue(true);
  if (!functions) return nullptr;

  FunctionKey key = {request->fd, request->methods};
  QueueElement *functionElement = findQueueElement(functions, isFunctionFor, &key);
  bool madeFunction = false;
  if (!functionElement) {
    auto *function = new (std::nothrow) IoFunction{request->fd, request->methods, nullptr, nullptr};
    if (!function) {
      logOutOfMemory();
      return nullptr;
    }
    if (!(function->operations = createQueue(releaseOperation, nullptr))) {
      delete function;
      return nullptr;
    }
    replaceQueueData(function->operations, const_cast<RequestQueueHooks *>(&ioQueueHooks));
    // The select set has to be chosen before the entry is queued, because a pass uses it without a
    // test.
    request->methods->beginFunction(function);
    if (!(functionElement = addQueueItem(functions, function))) {
      destroyIoFunction(function, nullptr);
      return nullptr;
    }
    madeFunction = true;
  }

  auto *function = static_cast<IoFunction *>(queueElementItem(functionElement));
  auto *operation = new (std::nothrow) IoOperation{function, request->extension, request->data, nullptr, 0, 0};
  QueueElement *element = operation ? addQueueItem(function->operations, operation) : nullptr;
  if (!element) {
    if (!operation) logOutOfMemory();
    // Plain delete rather than releaseOperation: the extension still belongs to the caller at this
    // point.
    delete operation;
    // An entry that was there before has other operations and stays.
    if (madeFunction) removeQueueElement(functionElement);
    return nullptr;
  }
  // The extension now belongs to the operation.
  request->extension = nullptr;

  // A later operation waits for its turn and is started when it becomes current.
  if (queueLength(function->operations) == 1 && function->methods->startOperation) {
    function->methods->startOperation(operation);
  }
  return element;
}

bool isWatchable(int fd) {
  // FD_SET past the set's size would write beyond it.
  if (fd >= 0 && fd < FD_SETSIZE) return true;
  logPrintf(LOG_ERR, "descriptor cannot be watched: %d", fd);
  errno = EBADF;
  return false;
}

// Takes over the extension whether or not the request succeeds. Callers may pass the null of a
// failed allocation straight in; it is logged here.
template <typename Extension>
bool addOperation(RequestHandle **handle, int fd, const IoMethods *methods, Extension *extension, void *data) {
  if (!extension) {
    logOutOfMemory();
    return false;
  }
  OperationParameters parameters = {fd, methods, extension, data};
  bool added = createRequest(handle, makeOperation, &parameters);
  // Left when the operation was not made.
  delete static_cast<Extension *>(parameters.extension);
  return added;
}

bool addMonitor(RequestHandle **handle, int fd, const IoMethods *methods, MonitorCallback callback, void *data) {
  if (!isWatchable(fd)) return false;
  return addOperation(handle, fd, methods, new (std::nothrow) MonitorExtension{callback}, data);
}

TransferBuffer *makeTransferBuffer(size_t size) {
  auto *buffer = new (std::nothrow) TransferBuffer{};
  if (!buffer) return nullptr;
  // Turns the vector's exception into a null result, the form of failure addOperation expects.
  try {
    buffer->bytes.resize(size);
  } catch (const std::bad_alloc &) {
    delete buffer;
    return nullptr;
  }
  buffer->size = size;
  return buffer;
}

// A function entry left without operations goes with its last one.
void removeOperationElement(QueueElement *functionElement, QueueElement *element) {
  auto *function = static_cast<IoFunction *>(queueElementItem(functionElement));
  // Removing the entry destroys its queue and the element with it, so neither may be touched
  // afterwards.
  if (queueLength(function->operations) == 1) {
    removeQueueElement(functionElement);
    return;
  }

  // Must be asked before the removal, which frees the element and changes which one is current.
  bool wasCurrent = element == currentOperationElement(function);
  removeQueueElement(element);
  if (wasCurrent && function->methods->startOperation) {
    // Not null: the queue held at least two operations before the removal.
    IoOperation *next = currentOperation(function);
    if (!(next->flags & IO_OPERATION_FINISHED)) function->methods->startOperation(next);
  }
}

QueueElement *findFunctionElement(const IoFunction *function) {
  Queue *functions = getFunctionQueue(false);
  return functions ? findElementWithItem(functions, const_cast<IoFunction *>(function)) : nullptr;
}

// Walks the circular queue once and returns the first element whose visit gives true, or null. The
// visitor must not remove the element, since its next link is read afterwards.
template <typename Visit>
QueueElement *visitFunctions(Queue *functions, Visit visit) {
  QueueElement *head = getQueueHead(functions);
  if (!head) return nullptr;
  QueueElement *element = head;
  do {
    if (visit(static_cast<IoFunction *>(queueElementItem(element)))) return element;
    element = element->next;
  } while (element != head);
  return nullptr;
}

}  // namespace

bool watchFileInput(RequestHandle **handle, int fd, MonitorCallback callback, void *data) {
  return addMonitor(handle, fd, &inputMonitorMethods, callback, data);
}

bool watchFileOutput(RequestHandle **handle, int fd, MonitorCallback callback, void *data) {
  return addMonitor(handle, fd, &outputMonitorMethods, callback, data);
}

bool watchFileAlert(RequestHandle **handle, int fd, MonitorCallback callback, void *data) {
  return addMonitor(handle, fd, &alertMonitorMethods, callback, data);
}

bool readFileAsync(RequestHandle **handle, int fd, size_t size, InputCallback callback, void *data) {
  if (!isWatchable(fd)) return false;
  TransferBuffer *buffer = makeTransferBuffer(size);
  if (buffer) buffer->callback.input = callback;
  return addOperation(handle, fd, &inputTransferMethods, buffer, data);
}

bool writeFileAsync(RequestHandle **handle, int fd, const void *bytes, size_t size, OutputCallback callback,
                    void *data) {
  if (!isWatchable(fd)) return false;
  TransferBuffer *buffer = makeTransferBuffer(size);
  if (buffer) {
    buffer->callback.output = callback;
    // The bytes are copied, so the caller may reuse its memory at once.
    if (size) std::memcpy(buffer->bytes.data(), bytes, size);
  }
  return addOperation(handle, fd, &outputTransferMethods, buffer, data);
}

// Returns 1 when an operation was served, else 0. With nothing to watch it still spends the
// time-out, so that the calling loop does not spin.
int handleIoOperation(IoData *io, int timeout) {
  Queue *functions = io ? io->functions : nullptr;
  if (!functions || !queueLength(functions)) {
    approximateDelay(timeout);
    return 0;
  }

  // The previous poll left the ready descriptors in these sets, so they are built anew.
  for (DescriptorSet &set : descriptorSets) {
    set.count = 0;
    FD_ZERO(&set.bits);
  }
  // Sized for one slot per entry and never grown, because operations keep pointers to the slots.
  std::vector<SelectSlot> slots(static_cast<size_t>(queueLength(functions)));
  size_t used = 0;

  QueueElement *chosen = visitFunctions(functions, [&](IoFunction *function) {
    IoOperation *operation = currentOperation(function);
    if (!operation) return false;
    operation->slot = nullptr;
    // Its callback is further up the stack and is running the loop itself; entering it again would
    // nest the callback.
    if (operation->flags & IO_OPERATION_ACTIVE) return false;
    // Input left over from an earlier callback is served at once, ahead of any polling.
    if (operation->flags & IO_OPERATION_FINISHED) return true;

    SelectSlot *slot = &slots[used++];
    *slot = {&function->set->bits, function->fd};
    operation->slot = slot;
    FD_SET(function->fd, &function->set->bits);
    // Keeps highest descriptor plus one: marking 3 and then 7 gives 4, then 8.
    if (function->set->count <= function->fd) function->set->count = function->fd + 1;
    return false;
  });

  if (!chosen) {
    // There are entries, but their current operations are all active.
    if (!used) {
      approximateDelay(timeout);
      return 0;
    }
    if (!getDescriptorPoller().pollDescriptors(descriptorSets, timeout)) return 0;
    chosen = visitFunctions(functions, [](IoFunction *function) {
      IoOperation *operation = currentOperation(function);
      if (!operation) return false;
      operation->error = 0;
      // A null slot means the operation was not marked in this pass, so its descriptor's bit says
      // nothing about it.
      return operation->slot && FD_ISSET(operation->slot->fd, operation->slot->set);
    });
    if (!chosen) return 0;
  }

  auto *function = static_cast<IoFunction *>(queueElementItem(chosen));
  // Taken before the callback, which may add a newer monitor to this entry and so change the
  // current element.
  QueueElement *element = currentOperationElement(function);
  auto *operation = static_cast<IoOperation *>(queueElementItem(element));
  operation->slot = nullptr;
  if (!(operation->flags & IO_OPERATION_FINISHED) && function->methods->transfer) {
    function->methods->transfer(operation);
  }

  // While this is set, cancelIoOperation just marks the operation, so the pointers held here
  // survive a callback that cancels its own request.
  operation->flags |= IO_OPERATION_ACTIVE;
  if (!function->methods->finishOperation(operation)) operation->flags |= IO_OPERATION_DELETE;
  operation->flags &= ~IO_OPERATION_ACTIVE;

  if (operation->flags & IO_OPERATION_DELETE) {
    removeQueueElement(element);
  } else {
    operation->error = 0;
  }

  // Looked up again, since the removal or the callback may have changed the queue. Null means no
  // operation is left, and the entry goes too.
  if (IoOperation *next = currentOperation(function)) {
    if (!(next->flags & IO_OPERATION_FINISHED) && function->methods->startOperation) {
      function->methods->startOperation(next);
    }
    // Ready descriptors are served in turn.
    requeueElement(chosen);
  } else {
    removeQueueElement(chosen);
  }
  return 1;
}

// An operation cancelled from its own callback is just marked, and handleIoOperation removes it
// after the callback returns. Otherwise it is removed here, together with its entry if it was the
// last.
void cancelIoOperation(QueueElement *element) {
  auto *operation = static_cast<IoOperation *>(queueElementItem(element));
  if (operation->flags & IO_OPERATION_ACTIVE) {
    operation->flags |= IO_OPERATION_DELETE;
    return;
  }

  IoFunction *function = operation->function;
  // The cancel method applies to an operation that was started and has no result yet, which can
  // only be the current one.
  if (element == currentOperationElement(function) && !(operation->flags & IO_OPERATION_FINISHED) &&
      function->methods->cancelOperation) {
    function->methods->cancelOperation(operation);
  }
  QueueElement *functionElement = findFunctionElement(function);
  if (functionElement) {
    removeOperationElement(functionElement, element);
  } else {
    removeQueueElement(element);
  }
}

// Pending operations are released without their callbacks being called.
void destroyIoData(IoData *io) {
  if (io->functions) destroyQueue(io->functions);
  delete io;
}
