#include "util/store_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace corvanel {
namespace {

// The architecture notes show the store's names as the code holds them, so a name added, renamed
// or given another rule cannot leave the notes behind.
TEST(StoreNames, TheArchitectureNotesShowTheTableAsTheCodeHoldsIt) {
  std::ifstream in(std::string(CORVANEL_SOURCE_ROOT) + "/docs/architecture.md");
  ASSERT_TRUE(in) << "docs/architecture.md not found";
  std::stringstream notes;
  notes << in.rdbuf();
  const std::string table = store_names_table_markdown();
  EXPECT_NE(notes.str().find(table), std::string::npos) << "docs/architecture.md should hold:\n" << table;
}

TEST(StoreNames, NoTwoEntriesShareANameAndForm) {
  std::set<std::string> shown;
  for (const StoreName* entry : kStoreNames) {
    EXPECT_TRUE(shown.insert(shown_store_name(*entry)).second) << shown_store_name(*entry);
    EXPECT_EQ(entry->meaning.find('|'), std::string_view::npos) << "a | would split the notes' table";
  }
}

}  // namespace
}  // namespace corvanel
