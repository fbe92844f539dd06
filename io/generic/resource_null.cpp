// The null transport: connects to nothing, never has input, and refuses writes.
#include <new>

#include "core/device.h"
#include "core/log.h"
#include "io/generic/resource.h"

namespace {

// Carries no state. It exists so that a connect can return a non-null pointer, since null means
// failure.
struct NullHandle {
  int placeholder;
};

bool nullIsSupported(const ResourceDescriptor *descriptor) { return true; }

bool nullTestIdentifier(const char **identifier) { return stripQualifier(identifier, "null"); }

const ResourceOptions *nullGetOptions(const ResourceDescriptor *descriptor) { return &descriptor->null.options; }

bool nullDisconnect(void *handle) {
  delete static_cast<NullHandle *>(handle);
  return true;
}

bool nullAwaitInput(void *handle, int timeout) { return true; }

ssize_t nullReadData(void *handle, void *buffer, size_t size, int initialTimeout, int subsequentTimeout) { return 0; }

// Accepts the request without keeping the callback, so the callback is never run.
bool nullMonitorInput(void *handle, ResourceInputCallback callback, void *data) { return true; }

// The operations not named here, writeData among them, stay null pointers, so a user of the table
// has to check an entry before calling it.
constexpr ResourceMethods nullMethods = {
    .disconnectResource = nullDisconnect,
    .awaitInput = nullAwaitInput,
    .readData = nullReadData,
    .monitorInput = nullMonitorInput,
};

const ResourceMethods *nullGetMethods() { return &nullMethods; }

// Ignores both arguments, so running out of memory is the sole way to fail; the null handle is
// then returned after logging.
void *nullConnect(const char *identifier, const ResourceDescriptor *descriptor) {
  NullHandle *handle = new (std::nothrow) NullHandle{};
  if (!handle) logOutOfMemory();
  return handle;
}

}  // namespace

const ResourceType nullResourceType = {
    .isSupported = nullIsSupported,
    .testIdentifier = nullTestIdentifier,
    .getOptions = nullGetOptions,
    .getMethods = nullGetMethods,
    .connectResource = nullConnect,
    .prepareEndpoint = nullptr,
    .typeNumber = RESOURCE_TYPE_NULL,
};
