/*
 * Loads a real test module, calls a function and reads a string found in it by symbol name, and
 * maps an address back to its symbol. The second test drives failing opens and lookups and checks
 * that the path or symbol name reaches standard error. The owning handle outlives each use of the
 * module's addresses.
 */
#include "core/shared_object.h"
#include "tests/support/captured_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::HasSubstr;

TEST(SharedObject, FindsExportedSymbolsAndNamesTheirAddresses) {
  const OwnedSharedObject module(openSharedObject(VORNIX_TEST_MODULE));
  ASSERT_NE(module, nullptr);

  void *function = nullptr;
  ASSERT_TRUE(lookupSharedSymbol(module.get(), "vornixTestModuleAnswer", &function));
  EXPECT_EQ(reinterpret_cast<int (*)()>(function)(), 42);

  void *name = nullptr;
  ASSERT_TRUE(lookupSharedSymbol(module.get(), "vornixTestModuleName", &name));
  EXPECT_STREQ(static_cast<const char *>(name), "test module");

  // Starts at 99 so that an offset left unwritten shows. An address 3 bytes into the string must
  // still find the symbol that contains it, with 3 as the distance.
  unsigned offset = 99;
  const char *symbol = findProgramSymbol(static_cast<char *>(name) + 3, &offset);
  ASSERT_NE(symbol, nullptr);
  EXPECT_STREQ(symbol, "vornixTestModuleName");
  EXPECT_EQ(offset, 3u);
}

TEST(SharedObject, FailuresLogTheLoadersText) {
  struct Case {
    const char *path;    // null: use the test module
    const char *symbol;  // null: only open
    bool nullHandle;
    const char *logged;
  };
  const Case cases[] = {
      {"/nonexistent/libvornixbxx.so", nullptr, false, "/nonexistent/libvornixbxx.so"},
      {nullptr, "vornixNoSuchSymbol", false, "vornixNoSuchSymbol"},
      {nullptr, "vornixTestModuleAnswer", true, "vornixTestModuleAnswer"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.logged);
    CapturedStderr captured;
    OwnedSharedObject handle;
    OwnedSharedObject module;
    bool found = false;
    void *address = nullptr;
    if (test.path) {
      handle.reset(openSharedObject(test.path));
    } else {
      // With nullHandle set, module stays empty, so the lookup fails for the handle alone: the
      // symbol itself exists.
      if (!test.nullHandle) module.reset(openSharedObject(VORNIX_TEST_MODULE));
      found = lookupSharedSymbol(module.get(), test.symbol, &address);
    }
    std::string logged = captured.take();
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(found);
    EXPECT_THAT(logged, HasSubstr(test.logged));
  }
}

}  // namespace
