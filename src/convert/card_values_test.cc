/*
 * Checks how a card's values are stored per key: the result of placing one, its preference and
 * label marks, and the order in which values come out. The first test fills two keys with marked
 * values, repeats some, then reorders the card and reads values and marks back slot by slot. The
 * second fills one key to its limit twice in the same card object, so that clearing between cards
 * is tested along with finding duplicates.
 */
#include "convert/card_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cardcsv {
namespace {

std::vector<std::string> values_of(const CardValues& card, size_t tag) {
  std::vector<std::string> values;
  for (size_t j = 0; j < card.tags[tag].used; ++j)
    values.emplace_back(slot_value(card, tag, j));
  return values;
}

TEST(CardValuesTest, MarkedValuesKeepTheirMarksAndThePreferredComeFirst) {
  // Tag 0 gets preferences 1, 2 and 3 as well as 0; 0 means unmarked and sorts behind every marked
  // value.
  CardValues card = make_card_values(2, 99);
  EXPECT_EQ(place_marked_value(card, 0, "a", 0, ""), Placement::Stored);
  EXPECT_EQ(place_marked_value(card, 0, "b", 2, "Work"), Placement::Stored);
  EXPECT_EQ(place_marked_value(card, 0, "c", 0, "Home"), Placement::Stored);
  EXPECT_EQ(place_marked_value(card, 0, "d", 1, ""), Placement::Stored);
  EXPECT_EQ(place_marked_value(card, 0, "e", 2, ""), Placement::Stored);
  // A duplicate keeps the better preference and the first label there is.
  EXPECT_EQ(place_marked_value(card, 0, "a", 3, "Other"), Placement::Duplicate);
  EXPECT_EQ(place_marked_value(card, 0, "c", 0, "Again"), Placement::Duplicate);
  EXPECT_EQ(place_marked_value(card, 1, "x", 0, ""), Placement::Stored);
  EXPECT_EQ(place_marked_value(card, 1, "y", 0, ""), Placement::Stored);
  // A duplicate that is preferred makes the value it repeats preferred.
  EXPECT_EQ(place_marked_value(card, 1, "y", 1, ""), Placement::Duplicate);
  // Placing only records marks, and the slots keep arrival order until this call, so it comes
  // after the last value.
  order_preferred_first(card);
  // The preferences are now d 1, b 2, e 2, a 3 and c 0. The tie between b and e keeps their order
  // of arrival, and a holds 3 only because its duplicate brought it.
  EXPECT_EQ(values_of(card, 0), (std::vector<std::string>{"d", "b", "e", "a", "c"}));
  EXPECT_EQ(slot_marks(card, 0, 0).preference, 1u);
  EXPECT_EQ(arena_text(card, slot_marks(card, 0, 1).label), "Work");
  EXPECT_EQ(slot_marks(card, 0, 3).preference, 3u);
  EXPECT_EQ(arena_text(card, slot_marks(card, 0, 3).label), "Other");
  EXPECT_EQ(arena_text(card, slot_marks(card, 0, 4).label), "Home");
  EXPECT_EQ(values_of(card, 1), (std::vector<std::string>{"y", "x"}));
  EXPECT_TRUE(slot_marks(card, 1, 0).preferred());
  EXPECT_FALSE(slot_marks(card, 1, 1).preferred());

  // The default placement keeps no marks.
  CardValues plain = make_card_values(1);
  place_value(plain, 0, "a");
  EXPECT_FALSE(slot_marks(plain, 0, 0).preferred());
  EXPECT_EQ(slot_marks(plain, 0, 0).label.size, 0u);
}

TEST(CardValuesTest, AKeyWithManyValuesFindsEachDuplicateAndKeepsItsCapacity) {
  // A second argument of 1999 leaves room for 2000 values under the key, as the Full result below
  // shows.
  CardValues card = make_card_values(1, 1999);
  for (int card_number = 0; card_number < 2; ++card_number) {
    clear_marked_card(card);
    // The second card holds other values, so that the first card's index would mislead.
    const std::string prefix = card_number == 0 ? "v" : "w";
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(place_marked_value(card, 0, prefix + std::to_string(i), 0, ""), Placement::Stored);
    }
    // The key is full by now, yet a repeat still reports Duplicate: the search for an equal value
    // has to come before the test for room.
    for (const int i : {0, 7, 8, 999, 1999}) {
      EXPECT_EQ(place_marked_value(card, 0, prefix + std::to_string(i), 0, ""),
                Placement::Duplicate)
          << i;
    }
    EXPECT_EQ(place_marked_value(card, 0, prefix + "new", 0, ""), Placement::Full);
    EXPECT_EQ(card.tags[0].used, 2000u);
    EXPECT_EQ(slot_value(card, 0, 1234), prefix + "1234") << "in order of arrival";
  }
}

}  // namespace
}  // namespace cardcsv
