// The listing engine where the end-to-end cases cannot reach it: bindings
// that no command group takes, line writers that fail part way, and key
// names as the key-event log asks for them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tables/key/key_table_listing.h"
#include "tests/tables/key/key_table_fixture.h"

namespace {

// Collects lines; refuses every line from the limit on.
struct LineCollector {
  std::vector<std::string> lines;
  size_t limit = SIZE_MAX;
};

int collectLine(const Character *line, void *data) {
  LineCollector &collector = *static_cast<LineCollector *>(data);
  if (collector.lines.size() >= collector.limit) return 0;
  collector.lines.push_back(narrow(line));
  return 1;
}

const char *const listingSource =
    "title Listing\n"
    "note One note.\n"
    "note + A detail.\n"
    "bind ArrowUp LNUP\n"
    "bind KP8 LNUP\n"
    "bind ArrowDown LNDN\n"
    "hotkey ScrollLock FREEZE+on FREEZE+off\n"
    "context named Named\n"
    "bind Escape CONTEXT+default\n";

struct ListingForm {
  const char *name;
  bool restructuredText;
};

bool listTable(const KeyTable *table, const ListingForm &form, LineCollector &collector) {
  if (!form.restructuredText) return writeKeyTableListing(table, nullptr, collectLine, &collector);
  RestructuredTextState state = {.writeLine = collectLine, .data = &collector};
  return writeKeyTableListing(table, &restructuredTextListMethods, writeRestructuredTextLine, &state);
}

class ListingForms : public testing::TestWithParam<ListingForm> {};

// A writer that fails at any line ends the listing with failure there, and
// what went out before stays exactly as it was.
TEST_P(ListingForms, StopsAtTheFirstLineThatCannotBeWritten) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, listingSource);
  ASSERT_TRUE(compiled.table) << compiled.messages;

  LineCollector complete;
  ASSERT_EQ(listTable(compiled.table.get(), GetParam(), complete), 1);
  ASSERT_GT(complete.lines.size(), 10u);

  for (size_t limit = 0; limit < complete.lines.size(); limit += 1) {
    LineCollector partial;
    partial.limit = limit;
    EXPECT_EQ(listTable(compiled.table.get(), GetParam(), partial), 0) << "limit " << limit;
    EXPECT_EQ(partial.lines, std::vector<std::string>(complete.lines.begin(), complete.lines.begin() + limit));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ListingForms, testing::Values(ListingForm{"help", false}, ListingForm{"rest", true}),
                         [](const testing::TestParamInfo<ListingForm> &info) { return info.param.name; });

// Every command of the command table has its group, so only a code that
// names no command can land among the uncategorized bindings.
TEST(KeyTableListing, ListsBindingsOfNoGroupLast) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind ArrowUp LNUP\nbind ArrowDown LNDN\n");
  ASSERT_TRUE(compiled.table) << compiled.messages;

  KeyContext &context = compiled.table->contexts[KEY_CONTEXT_DEFAULT];
  for (unsigned index = 0; index < context.keyBindingCount; index += 1) {
    BoundCommand &command = context.keyBindings[index].primaryCommand;
    if (command.value == CMD_LNDN) command = {.entry = nullptr, .value = 0x7D};
  }

  LineCollector collector;
  ASSERT_EQ(writeKeyTableListing(compiled.table.get(), nullptr, collectLine, &collector), 1);
  EXPECT_EQ(collector.lines, (std::vector<std::string>{
                                 "Key Table",
                                 "=========",
                                 "",
                                 "Default Bindings",
                                 "----------------",
                                 "",
                                 "Vertical Navigation",
                                 "* go up one line: ArrowUp",
                                 "",
                                 "Uncategorized Bindings",
                                 "* unknown command: 00007D: ArrowDown",
                                 "",
                             }));
}

TEST(KeyNameListing, StopsAtTheFirstLineThatCannotBeWritten) {
  static const KeyNameEntry first[] = {{"One", 0, 0}, {"Two", 0, 1}, {nullptr, 0, 0}};
  static const KeyNameEntry second[] = {{"Three", 1, 0}, {nullptr, 0, 0}};
  static const KeyNameEntry *const list[] = {first, second, nullptr};

  LineCollector complete;
  ASSERT_EQ(writeKeyNameListing(list, collectLine, &complete), 1);
  EXPECT_EQ(complete.lines, (std::vector<std::string>{"One", "Two", "", "Three"}));

  LineCollector partial;
  partial.limit = 2;
  EXPECT_EQ(writeKeyNameListing(list, collectLine, &partial), 0);
  EXPECT_EQ(partial.lines, (std::vector<std::string>{"One", "Two"}));
}

struct KeyNameCase {
  KeyValue key;
  size_t size;
  const char *name;
};

TEST(FormatKeyName, NamesKeysByEntryByGroupOrNotAtAll) {
  ScratchDirectory scratch;
  CompiledKeyTable compiled = compileKeyTableSource(scratch, "bind A HELP\n");
  ASSERT_TRUE(compiled.table) << compiled.messages;

  const KeyNameCase cases[] = {
      {{1, 0}, 256, "A"},                         // the short name comes first in the arrays
      {{4, 19}, 256, "Context"},                  // a key with four names: the first
      {{13, 5}, 256, "RoutingKey.6"},             // known only through its group
      {{13, KEY_NUMBER_ANY}, 256, "RoutingKey"},  // the group itself
      {{4, 200}, 256, "?"},                       // a group without an any-key entry
      {{200, 1}, 256, "?"},                       // no such group
      {{13, 5}, 4, "Rou"},                        // cut to the buffer
      {{1, 0}, 1, ""},
  };

  for (const KeyNameCase &test : cases) {
    char buffer[256];
    size_t length = formatKeyName(compiled.table.get(), buffer, test.size, &test.key);
    EXPECT_STREQ(buffer, test.name) << unsigned{test.key.group} << "." << unsigned{test.key.number};
    EXPECT_EQ(length, std::string(test.name).size()) << test.name;
  }
}

}  // namespace
