/*
 * Tests the way from an input's lines to the CSV header: taking a line's key, giving each key its
 * column index, and turning the table into captions and one header line. The earlier tests call
 * the table functions directly, on tables filled by table_of or add_tag. The later ones run
 * discover_tags over inputs held in a MemoryFileSystem, which also lets them provoke a failed
 * read.
 */
#include "convert/tag_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "convert/fatal_error.h"
#include "memory_file_system.h"

namespace cardcsv {
namespace {

using namespace std::string_literals;

// "X-7": built with += because GCC 12 warns falsely about "literal" + std::string.
std::string numbered(const char* prefix, int i) {
  std::string key = prefix;
  key += std::to_string(i);
  return key;
}

// The check inside is EXPECT_TRUE because ASSERT_TRUE returns without a value, which does not
// compile in a function that returns a table.
TagTable table_of(std::initializer_list<std::string> keys) {
  TagTable table;
  for (const std::string& key : keys)
    EXPECT_TRUE(add_tag(table, key));
  return table;
}

TEST(TagTableTest, KeyIsTheUpperCasedTextBeforeTheFirstColon) {
  EXPECT_EQ(tag_key_of("tel;type=cell:1"), "TEL;TYPE=CELL");
  EXPECT_EQ(tag_key_of("X-A:b:c"), "X-A");
  EXPECT_EQ(tag_key_of("  NOTE:x"), "  NOTE");
  // An empty key is still a key, unlike the nullopt of a line without a colon.
  EXPECT_EQ(tag_key_of(":abc"), "");
  // The s suffix keeps the 0x00 byte and what follows; as a plain literal the line would end at
  // "a" and have no colon.
  EXPECT_EQ(tag_key_of("a\0b:c"s), "A\0B"s);
  EXPECT_EQ(tag_key_of("no colon"), std::nullopt);
  EXPECT_EQ(tag_key_of(""), std::nullopt);
}

TEST(TagTableTest, FindTagIsExactAndKeepsFirstOccurrenceOrder) {
  const TagTable table = table_of({"BEGIN", "TEL;TYPE=CELL", "TEL;TYPE=HOME", "", "T"});
  EXPECT_EQ(find_tag(table, "BEGIN"), 0);
  EXPECT_EQ(find_tag(table, "TEL;TYPE=HOME"), 2);
  EXPECT_EQ(find_tag(table, ""), 3);
  EXPECT_EQ(find_tag(table, "T"), 4);
  EXPECT_EQ(find_tag(table, "begin"), -1);
  // One letter short of a stored key, so a match by prefix would show here.
  EXPECT_EQ(find_tag(table, "TEL;TYPE=CEL"), -1);
}

TEST(TagTableTest, LargeTablesFindEveryKeyThroughTheIndex) {
  TagTable table;
  // The limit is the highest index, not a count: 999 leaves room for 1000 keys.
  table.max_tag_index = 999;
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(add_tag(table, numbered("X-", i)));
  EXPECT_FALSE(add_tag(table, "ONE-TOO-MANY"));
  // 27 steps of 37 make 999, so the sample takes in both the first key and the last.
  for (int i = 0; i < 1000; i += 37)
    EXPECT_EQ(find_tag(table, numbered("X-", i)), i);
  EXPECT_EQ(find_tag(table, "X-1000"), -1);
  EXPECT_EQ(find_tag(table, "ONE-TOO-MANY"), -1);
}

TEST(TagTableTest, KeyFinderAgreesWithThePlainLookup) {
  // A stream of keys in changing order and spelling, some unknown: the finder's guesses must
  // never change an answer.
  TagTable table = table_of({"N", "FN", "TEL;TYPE=CELL", "TEL;TYPE=CELX", "EMAIL", "NOTE", "X"});
  const std::string spellings[] = {
      "n", "N", "fn", "tel;type=cell", "TEL;TYPE=CELL", "TEL;TYPE=CELX", "Email", "email2", "NOTE",
      "x", "",  "N "};
  // A fixed seed gives the same sequence of keys in each run, so a failure can be repeated.
  std::mt19937 random(11);
  // One finder serves the whole stream, so that what it remembers of earlier keys can affect later
  // lookups.
  KeyFinder finder;
  for (int i = 0; i < 5000; ++i) {
    const std::string& key = spellings[random() % std::size(spellings)];
    ASSERT_EQ(finder.find(table, key), find_line_key(table, key)) << i << ": " << key;
  }
}

TEST(TagTableTest, CaptionsHideRenameOrKeep) {
  // "PHOTO" without a semicolon keeps its caption, and N becomes NAME even though the table has a
  // NAME of its own.
  const TagTable table = table_of({"BEGIN", "VERSION", "N", "FN", "PHOTO;ENCODING=b;TYPE=JPEG",
                                   "PHOTO", "END", "", " ", "NAME"});
  const HeaderNames expected = {"", "", "NAME", "FULL_NAME", "", "PHOTO", "", "", " ", "NAME"};
  EXPECT_EQ(build_captions(table), expected);
}

// In these cases a shown column is followed by a comma unless it is the table's last, and a hidden
// one writes nothing: END after NOTE leaves "NOTE,", while END between N and EMAIL leaves no gap.
TEST(TagTableTest, HeaderLineFollowsTheColumnRule) {
  struct Case {
    std::initializer_list<std::string> keys;
    std::string header;
  } cases[] = {
      {{"BEGIN", "VERSION", "N", "FN", "TEL;TYPE=CELL", "END"}, "NAME,FULL_NAME,TEL;TYPE=CELL,"},
      {{"BEGIN", "N", "END", "EMAIL"}, "NAME,EMAIL"},
      {{}, ""},
      {{"END"}, ""},
      {{"NOTE", "END"}, "NOTE,"},
      {{"TEL;TYPE=WORK,VOICE", "X-Q\"T"}, "\"TEL;TYPE=WORK,VOICE\",\"X-Q\"\"T\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(header_line(build_captions(table_of(c.keys))), c.header);
}

TEST(TagTableTest, DiscoverTagsReadsEveryLineWithAColon) {
  MemoryFileSystem files;
  // The two spellings of TEL share one column, the folded line without a colon adds none, and the
  // one with a colon adds the key " ".
  files.files["in"] =
      "X-OUTSIDE:1\r\nBEGIN:VCARD\r\ntel;type=cell:1\r\nTEL;TYPE=CELL:2\r\n  NOTE:x\r\n"
      " folded without colon\r\n :folded with colon\r\nEND:VCARD\r\n";
  const TagTable table = discover_tags(files, "in");
  const std::vector<std::string> expected = {"X-OUTSIDE", "BEGIN", "TEL;TYPE=CELL",
                                             "  NOTE",    " ",     "END"};
  EXPECT_EQ(table.keys, expected);
}

// "K0:v\nK1:v\n..." with count distinct keys.
std::string distinct_keys(int count) {
  std::string content;
  for (int i = 0; i < count; ++i)
    content += numbered("K", i) + ":v\n";
  return content;
}

TEST(TagTableTest, CapacityHoldsAtTheLimitAndEndsTheRunOnePast) {
  MemoryFileSystem files;
  // The repeated K0 must not count towards the capacity.
  files.files["31"] = distinct_keys(31) + "K0:again\n";
  files.files["32"] = distinct_keys(32);
  EXPECT_EQ(highest_index(discover_tags(files, "31")), 30);
  try {
    discover_tags(files, "32");
    FAIL() << "a 32nd key must end the run";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message, "Exceeded 30 Tags.");
  }
  files.files["4"] = distinct_keys(4);
  // Four keys take the indices 0 to 3, so a limit of 3 holds them and a limit of 2 does not.
  EXPECT_EQ(highest_index(discover_tags(files, "4", 3)), 3);
  EXPECT_THROW(discover_tags(files, "4", 2), FatalError);
}

TEST(TagTableTest, UnopenableOrFailingInputEndsTheRun) {
  MemoryFileSystem files;
  files.files["bad"] = "A:1\nB:2\n";
  // Position 5 lies in the second line, so the run must fail although a whole line with a key
  // comes before it.
  files.fail_read_at["bad"] = 5;
  files.read_chunk = 4;
  try {
    discover_tags(files, "missing");
    FAIL();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message, "Can't open input file: [missing]");
  }
  try {
    discover_tags(files, "bad");
    FAIL();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message, "Can't read input file: [bad]");
  }
}

}  // namespace
}  // namespace cardcsv
