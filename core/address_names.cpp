/*
 * Gives names to addresses and writes them into log messages. The names live in one table sorted
 * by address, which setting, removing and looking up all search in the same way. The table is null
 * until the first name is set, and each user tests for that before searching. A lookup that finds
 * no entry asks for the program symbol instead, and the logging at the end prints the bare address
 * when that fails too.
 */
#include <algorithm>
#include <cstdarg>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "core/log_internal.h"
#include "core/program.h"
#include "core/shared_object.h"

namespace {

struct AddressName {
  void *address;
  std::string name;
};

using AddressTable = std::vector<std::unique_ptr<AddressName>>;

// Made on first insertion, sorted by address; its exit action frees it with
// every entry in it.
AddressTable *addressTable = nullptr;

void deallocateAddressTable(void *) {
  delete addressTable;
  addressTable = nullptr;
}

// The table must exist. The result is the first entry not below the address: with entries at 0x10
// and 0x30, 0x20 gives the place of 0x30, where an insertion keeps the order.
AddressTable::iterator findAddressPlace(void *address) {
  return std::lower_bound(addressTable->begin(), addressTable->end(), address,
                          [](const std::unique_ptr<AddressName> &entry, void *wanted) {
                            // std::less orders unrelated pointers consistently, which the plain
                            // operator does not promise.
                            return std::less<void *>()(entry->address, wanted);
                          });
}

bool isEntryFor(AddressTable::iterator place, void *address) {
  return place != addressTable->end() && (*place)->address == address;
}

}  // namespace

int setAddressName(void *address, const char *format, ...) {
  char name[logMessageSize];
  va_list arguments;
  va_start(arguments, format);
  formatVariableString(name, sizeof(name), format, arguments);
  va_end(arguments);

  try {
    // Made before the table is touched, so running out of memory here leaves an existing name as
    // it was.
    auto entry = std::make_unique<AddressName>(AddressName{address, name});

    if (!addressTable) {
      addressTable = new AddressTable;
      addExitAction("address-table", deallocateAddressTable, nullptr);
    }

    auto place = findAddressPlace(address);
    if (isEntryFor(place, address)) {
      *place = std::move(entry);
    } else {
      addressTable->insert(place, std::move(entry));
    }
    return 1;
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return 0;
  }
}

void unsetAddressName(void *address) {
  if (!addressTable) return;
  auto place = findAddressPlace(address);
  if (isEntryFor(place, address)) addressTable->erase(place);
}

// Table entries match only their exact address. A name from the table belongs to its entry and is
// valid until that address is renamed or unset.
const char *lookupAddressName(void *address, unsigned *offset) {
  if (addressTable) {
    auto place = findAddressPlace(address);
    if (isEntryFor(place, address)) {
      if (offset) *offset = 0;
      return (*place)->name.c_str();
    }
  }
  return findProgramSymbol(address, offset);
}

namespace {

struct NamedAddressMessage {
  void *address;
  const char *format;
  va_list *arguments;
};

int formatNamedAddressMessage(char *buffer, int size, const void *data) {
  auto *message = static_cast<const NamedAddressMessage *>(data);
  BoundedText text(buffer, size);

  va_list arguments;
  // Formatting uses up a va_list, so a copy is taken and the caller's list stays usable if the
  // message is formatted again.
  va_copy(arguments, *message->arguments);
  text.appendVariable(message->format, arguments);
  va_end(arguments);
  text.append(": ");

  unsigned offset = 0;
  if (const char *name = lookupAddressName(message->address, &offset)) {
    text.append("%s", name);
    // An offset of 31 is written as +1F.
    if (offset) text.append("+%lX", static_cast<unsigned long>(offset));
  } else {
    text.append("%p", message->address);
  }
  return text.length();
}

}  // namespace

void logNamedAddress(int level, void *address, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The message points to this call's argument list, so it can be used only until va_end.
  NamedAddressMessage message{address, format, &arguments};
  logFormatted(level, formatNamedAddressMessage, &message);
  va_end(arguments);
}
