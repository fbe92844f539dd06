#include "core/shared_object.h"
#include "tests/support/captured_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::HasSubstr;

class SharedObject : public testing::Test {
 protected:
  void TearDown() override { closeSharedObject(module); }
  void *module = nullptr;
};

TEST_F(SharedObject, FindsExportedSymbolsAndNamesTheirAddresses) {
  module = openSharedObject(VORNIX_TEST_MODULE);
  ASSERT_NE(module, nullptr);

  void *function = nullptr;
  ASSERT_TRUE(lookupSharedSymbol(module, "vornixTestModuleAnswer", &function));
  EXPECT_EQ(reinterpret_cast<int (*)()>(function)(), 42);

  void *name = nullptr;
  ASSERT_TRUE(lookupSharedSymbol(module, "vornixTestModuleName", &name));
  EXPECT_STREQ(static_cast<const char *>(name), "test module");

  unsigned offset = 99;
  const char *symbol = findProgramSymbol(static_cast<char *>(name) + 3, &offset);
  ASSERT_NE(symbol, nullptr);
  EXPECT_STREQ(symbol, "vornixTestModuleName");
  EXPECT_EQ(offset, 3u);
}

TEST_F(SharedObject, FailuresLogTheLoadersText) {
  struct Case {
    const char *path;      // null: use the test module
    const char *symbol;    // null: only open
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
    void *handle = nullptr;
    bool found = false;
    void *address = nullptr;
    if (test.path) {
      handle = openSharedObject(test.path);
    } else {
      module = test.nullHandle ? nullptr : openSharedObject(VORNIX_TEST_MODULE);
      found = lookupSharedSymbol(module, test.symbol, &address);
    }
    std::string logged = captured.take();
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(found);
    EXPECT_THAT(logged, HasSubstr(test.logged));
    closeSharedObject(module);
    module = nullptr;
  }
}

}  // namespace
