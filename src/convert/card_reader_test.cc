/*
 * Checks how one card's values are stored and joined into a row, then how the whole conversion
 * behaves on small inputs. The first tests fill a CardValues directly through place_value and pass
 * it to format_row, comparing exact bytes. The later ones go through the convert helper, which
 * runs discover_tags, build_captions and convert_cards in that order over files in memory. It
 * gathers the output text, the console text, the row count and the fatal message into one Pass, so
 * a test can check what was written before an error as well as the error itself.
 */
#include "convert/card_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "convert/fatal_error.h"
#include "memory_file_system.h"

namespace cardcsv {
namespace {

// The limit of 2 is the highest slot index, so slots 0, 1 and 2 exist. "a", "b" and "A" fill them,
// because the empty value takes no slot. After that a repeat is still a Duplicate, and anything
// else, even an empty value, is Full.
TEST(CardReaderTest, PlaceValueStoresInOrderAndRejectsDuplicatesAndOverflow) {
  CardValues card = make_card_values(2, 2);  // three slots per tag
  EXPECT_EQ(place_value(card, 0, "a"), Placement::Stored);
  EXPECT_EQ(place_value(card, 0, ""), Placement::Stored);  // stored as nothing
  EXPECT_EQ(place_value(card, 0, "b"), Placement::Stored);
  EXPECT_EQ(place_value(card, 0, "a"), Placement::Duplicate);
  EXPECT_EQ(place_value(card, 0, "A"), Placement::Stored);  // byte-equal only
  EXPECT_EQ(place_value(card, 0, "b"), Placement::Duplicate) << "duplicates still found when full";
  EXPECT_EQ(place_value(card, 0, "c"), Placement::Full);
  EXPECT_EQ(place_value(card, 0, ""), Placement::Full) << "an empty value is one too many as well";
  EXPECT_EQ(place_value(card, 1, "a"), Placement::Stored) << "another tag is not a duplicate";
  ASSERT_EQ(card.tags[0].used, 3u);
  EXPECT_EQ(slot_value(card, 0, 2), "A");

  // Clearing must reset both tags that were given a value, not just the one that was full.
  clear_card(card);
  EXPECT_EQ(card.tags[0].used, 0u);
  EXPECT_EQ(card.tags[1].used, 0u);
  EXPECT_EQ(card.arena.size(), 0u) << "a card's values must not outlive it";
  EXPECT_EQ(place_value(card, 0, "a"), Placement::Stored) << "values repeat across cards freely";
}

TEST(CardReaderTest, FormatRowJoinsValuesUnderTheHeaderRule) {
  // Columns: BEGIN (hidden), NAME, EMAIL, NOTE, END (hidden, last).
  const HeaderNames captions = {"", "NAME", "EMAIL", "NOTE", ""};
  const ColumnLayout layout = layout_columns(captions);
  CardValues card = make_card_values(captions.size());
  std::string row;
  format_row(captions, layout, card, row);
  EXPECT_EQ(row, ",,,");

  // The values under BEGIN and END have empty captions and must not show. END is still the last
  // column, so NOTE keeps its comma after it; in the three-column case below, X is last itself and
  // the row ends without one.
  place_value(card, 0, "VCARD");
  place_value(card, 2, "a");
  place_value(card, 2, "b,c");
  place_value(card, 3, "say \"hi\"");
  place_value(card, 4, "VCARD");
  format_row(captions, layout, card, row);
  EXPECT_EQ(row, ",\"a\";\"b,c\",\"say \"\"hi\"\"\",");

  const HeaderNames last_shown = {"", "N", "X"};
  CardValues other = make_card_values(last_shown.size());
  place_value(other, 2, "x");
  format_row(last_shown, layout_columns(last_shown), other, row);
  EXPECT_EQ(row, ",\"x\"");
}

TEST(CardReaderTest, SparseRowsFollowTheHeaderRule) {
  // Rows visit only the columns with values; the header walks them all. Both must place every
  // comma alike, whatever columns are hidden and whichever hold values.
  std::mt19937 random(7);
  // The generator has a fixed seed, so a failing round number names the same captions and values
  // on each run with the same library.
  for (int round = 0; round < 300; ++round) {
    HeaderNames captions(1 + random() % 12);
    for (std::string& caption : captions) {
      if (random() % 3 != 0) caption = "C";  // else hidden
    }
    CardValues card = make_card_values(captions.size());
    std::vector<std::string> cells(captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
      if (random() % 2) continue;
      const std::string value = "v" + std::to_string(i);
      // Values are placed from the last column to the first: with five columns, i = 0 goes to
      // column 4. The card's touched list is therefore not in column order, and a row that
      // followed it as it stands would come out reversed.
      place_value(card, static_cast<int>(captions.size() - 1 - i), value);  // out of order
      std::string& cell = cells[captions.size() - 1 - i];
      cell.append("\"").append(value).append("\"");
    }
    std::string row, expected;
    format_row(captions, layout_columns(captions), card, row);
    join_columns(captions, expected, [&cells](std::string& out, size_t i) { out += cells[i]; });
    ASSERT_EQ(row, expected) << "round " << round;
  }
}

TEST(CardReaderTest, MarkersIgnoreCaseSpacesAndTrailingNulsOnly) {
  using namespace std::string_literals;
  EXPECT_TRUE(is_marker("BEGIN:VCARD", "BEGIN:VCARD"));
  EXPECT_TRUE(is_marker("  begin:vCard  ", "BEGIN:VCARD"));
  // The s suffix makes a std::string that counts the embedded NULs; a plain literal would end at
  // the first one and test nothing but END:VCARD.
  EXPECT_TRUE(is_marker("END:VCARD\0 \0"s, "END:VCARD"));
  EXPECT_FALSE(is_marker("END:VCARD\t", "END:VCARD"));
  EXPECT_FALSE(is_marker("\tEND:VCARD", "END:VCARD"));
  EXPECT_FALSE(is_marker("END:VCARDS", "END:VCARD"));
  EXPECT_FALSE(is_marker("home.begin:vcard", "BEGIN:VCARD"));
}

// What one run left behind. rows stays -1 when convert_cards threw, and fatal stays empty when it
// did not.
struct Pass {
  std::string output;
  std::string console;
  int64_t rows = -1;
  std::string fatal;
};

// Runs both passes over content in memory, as the run does.
Pass convert(const std::string& content, int max_slot_index = MAX_SLOT_INDEX) {
  MemoryFileSystem files;
  files.files["in"] = content;
  RecordingConsole console;
  Pass pass;
  {
    // The inner block ends the life of both files before the output is read back below, so closing
    // them is over by then, after an error too.
    const TagTable table = discover_tags(files, "in", 1000);
    const HeaderNames captions = build_captions(table);
    LineFile input = open_input(files, "in");
    LineFile output = open_output(files, "out");
    try {
      pass.rows = convert_cards(input, output, table, captions, max_slot_index, console);
    } catch (const FatalError& error) {
      pass.fatal = error.message;
    }
  }
  pass.output = files.files["out"];
  pass.console = console.output;
  return pass;
}

TEST(CardReaderTest, TwelfthValueEndsTheRunWithoutTheCardsRow) {
  std::string content = "BEGIN:VCARD\nN:first\nEND:VCARD\nBEGIN:VCARD\n";
  for (int i = 0; i < 11; ++i)
    content += "EMAIL:" + std::to_string(i) + "\n";
  // The values 0 to 10 exactly fill slots 0 to 10, so this run must still succeed; only one more
  // value tips it over.
  EXPECT_EQ(convert(content + "END:VCARD\n").fatal, "");
  const Pass pass = convert(content + "EMAIL:11\nEND:VCARD\n");
  EXPECT_EQ(pass.fatal, "Not enough entries per tag: 10");
  // The first card's row was handed on before the error and stays in the output, with an empty
  // EMAIL column after its name. The second card leaves nothing, not even a partial row.
  EXPECT_EQ(pass.output, "\"first\",\r\n");
  EXPECT_EQ(convert("BEGIN:VCARD\nN:a\nN:b\nN:c\n", 1).fatal, "Not enough entries per tag: 1");
}

TEST(CardReaderTest, DuplicateMessageShowsTheKeyAndTheNormalisedValue) {
  // Keys are matched whatever their case, and the telephone numbers become equal only after
  // normalising, so the duplicate test must come after it. No END:VCARD closes this card, yet its
  // row is expected: the end of the data completes a card as well.
  const Pass pass = convert(
      "BEGIN:VCARD\nemail:c\nEMAIL:c\nTEL;TYPE=CELL:+15551234567\ntel;type=cell:15551234567\n");
  EXPECT_EQ(pass.console,
            "Duplicate value removed: [EMAIL] = [c]\r\n"
            "Duplicate value removed: [TEL;TYPE=CELL] = [1-555-123-4567]\r\n");
  EXPECT_EQ(pass.output, "\"c\",\"1-555-123-4567\"\r\n");
}

}  // namespace
}  // namespace cardcsv
