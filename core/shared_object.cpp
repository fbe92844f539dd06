#include "core/shared_object.h"

#include <dlfcn.h>

#include <cstdint>

#include "core/log.h"

namespace {

void logLoaderError() {
  const char *text = dlerror();
  logPrintf(LOG_ERR, "%s", text ? text : "unknown module loader error");
}

}  // namespace

void *openSharedObject(const char *path) {
  dlerror();
  void *handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) logLoaderError();
  return handle;
}

void closeSharedObject(void *handle) {
  if (!handle) return;
  dlerror();
  if (dlclose(handle) != 0) logLoaderError();
}

bool lookupSharedSymbol(void *handle, const char *name, void **address) {
  // A null handle would make the loader search the whole program.
  if (!handle) {
    logPrintf(LOG_ERR, "no shared object to look up symbol: %s", name);
    return false;
  }

  dlerror();
  *address = dlsym(handle, name);
  if (const char *text = dlerror()) {
    logPrintf(LOG_ERR, "%s", text);
    return false;
  }
  return true;
}

// Only symbols in a dynamic symbol table can be named: those of loaded
// modules, and the program's own when it exports them.
const char *findProgramSymbol(const void *address, unsigned *offset) {
  Dl_info information;
  if (!dladdr(address, &information) || !information.dli_sname || !information.dli_saddr) return nullptr;
  if (offset) {
    *offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(address) -
                                    reinterpret_cast<uintptr_t>(information.dli_saddr));
  }
  return information.dli_sname;
}
