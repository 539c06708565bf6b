/*
 * Checks the id lookup and the order of the naming sources on tables built in memory, with no
 * fixture and no files.
 */
#include "views/realm_slot_packs.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(MatchPackIds, TriesTheLowerCasedFormThenTheFormAsWritten) {
  const struct {
    const char* key;
    bool found;
  } cases[] = {{"0a1b2c3d", true}, {"0A1B2C3D", true}, {"0a1B2c3D", false}, {"0a1b-2c3d", false}};
  for (const auto& c : cases) {
    // A table of one key per case shows which spelling was hit; a mixed-case key or one with a
    // dash is not found.
    const KnownPacks known = {{c.key, KnownPack{"Pack", std::nullopt}}};
    EXPECT_EQ(match_pack_ids(known, "0A1B-2C3D") != nullptr, c.found) << c.key;
  }
  // With both forms known, the lower-cased one wins.
  const KnownPacks both = {{"ab", {"lower", std::nullopt}}, {"AB", {"upper", std::nullopt}}};
  EXPECT_EQ(match_pack_ids(both, "A-B")->name, "lower");
}

TEST(PackHistoryEntries, NamesEachIdentifierFromTheFirstSourceThatKnowsIt) {
  // "KNOWN-1" reaches "known1", and "histA" reaches "hista" for its icon. "histB" is absent here,
  // so a pack named from it has no icon but still counts as installed.
  const KnownPacks known = {{"known1", {"Known One", "data:icon1"}},
                            {"target", {"Paired Target", std::nullopt}},
                            {"hista", {"History Icon Owner", "data:iconA"}}};
  const std::vector<PackHistoryEntry> history = {{"histA", "A"}, {"histB", "B"}};
  // "RE-F1" and "ref1" are one ref once normalised, so "ref1" pairs with "target" and the second
  // entry is not used.
  const std::vector<SlotPackRef> stored = {{"RE-F1", "target"}, {"ref1", "unknown-pack"}};

  struct Case {
    const char* name;
    std::vector<std::string> slot_packs;
    std::vector<PackHistoryEntry> history;
    std::vector<SlotPack> want;
  };
  // In the first case "other" and "more" stand at positions 2 and 3, past the two history entries,
  // so both get "A".
  const std::vector<Case> cases = {
      {"known, paired, then history by position",
       {"KNOWN-1", "ref1", "other", "more"},
       history,
       {{"Known One", "data:icon1", true},
        {"Paired Target", std::nullopt, true},
        {"A", "data:iconA", true},
        {"A", "data:iconA", true}}},
      {"history by position",
       {"x", "y"},
       history,
       {{"A", "data:iconA", true}, {"B", std::nullopt, true}}},
      {"history shorter than the list repeats its first entry",
       {"x", "y", "z"},
       history,
       {{"A", "data:iconA", true}, {"B", std::nullopt, true}, {"A", "data:iconA", true}}},
      {"nothing known: placeholders",
       {"x", "y", "z"},
       {},
       {{"Add-on", std::nullopt, false}, {"Add-on", std::nullopt, false}, {"Add-on", std::nullopt, false}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_history_entries(c.slot_packs, known, c.history, stored), c.want) << c.name;
  }
}

TEST(PackHistoryEntries, OnlyTheFirstStoredEntryOfARefIsTried) {
  const KnownPacks known = {{"second", {"Second", std::nullopt}}};
  // "first" is not known and "second" is, yet the result is the placeholder.
  const std::vector<SlotPackRef> stored = {{"r", "first"}, {"r", "second"}};
  EXPECT_EQ(pack_history_entries({"r"}, known, {}, stored),
            (std::vector<SlotPack>{{"Add-on", std::nullopt, false}}));
}

}  // namespace
}  // namespace corvanel
