// The table formats and the column choice as a user runs them: the real binary, its tables read
// back by a strict RFC 4180 reader and compared cell by cell with the default format's values.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "rfc4180_reader.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;

using Cell = std::vector<std::string>;  // the values of one cell of the default format
using Row = std::vector<Cell>;

// The default format read back: fields split at commas outside quotes, each either empty or
// quoted values joined by ";" ("a";"b"); the first record is the header, its captions as cells of
// one value.
std::vector<Row> read_default_format(const std::string& text) {
  // Parsing starts with one row holding one open cell, so rows.back().back() exists before any
  // character is read. Empty text therefore gives one row with one empty cell, not zero rows.
  std::vector<Row> rows(1);
  rows.back().emplace_back();
  bool quoted = false;
  std::string value;
  // Tells a quoted empty value from an empty field: "" stores one empty string in the cell, while
  // nothing between two commas leaves the cell without values.
  bool in_value = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      // Two quotes in a row inside a quoted value stand for one, so "a""b" reads as a"b. The extra
      // step past the second quote keeps it from closing the value.
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        value += '"';
        ++at;
      } else if (c == '"') {
        quoted = false;
      } else {
        value += c;
      }
      continue;
    }
    // A value reaches its cell when a separator or a CRLF follows it, so the text has to end in
    // CRLF for its last value to count.
    auto end_value = [&] {
      if (in_value) rows.back().back().push_back(value);
      value.clear();
      in_value = false;
    };
    if (c == '"') {
      quoted = in_value = true;
    } else if (c == ';' && rows.size() > 1) {
      // While the header is read rows.size() is 1, so a caption such as TEL;TYPE=CELL keeps its
      // semicolon as text; in later rows the semicolon starts the next value of the same cell.
      end_value();
    } else if (c == ',') {
      end_value();
      rows.back().emplace_back();
    } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      end_value();
      ++at;
      // A new row opens when text follows the line end, so the final CRLF adds no empty record and
      // the row counts can be compared with the strict reader's.
      if (at + 1 < text.size()) rows.emplace_back(1);
    } else {
      value += c;
      in_value = true;
    }
  }
  return rows;
}

std::string joined(const Cell& values, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i)
    text += (i > 0 ? separator : "") + values[i];
  return text;
}

class TableFormatsCliTest : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "cardcsv");
    return run_process(CARDCSV_BINARY, arguments, dir.path());
  }

  // The table of input in the given options, from out.csv.
  std::string convert(const std::string& input, std::vector<std::string> options) {
    dir.write("in.vcf", input);
    return convert_file((dir / "in.vcf").string(), options);
  }

  // Reports a failed run with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; the caller goes on with whatever out.csv holds, or with an empty string if there is
  // none.
  std::string convert_file(const std::string& path, std::vector<std::string> options) {
    options.insert(options.begin(), {"--input=" + path, "--output=out.csv", "-q"});
    const ProcessResult r = run(options);
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.out;
    return dir.exists("out.csv") ? dir.read("out.csv") : "";
  }

  ScopedTempDir dir;
};

TEST_F(TableFormatsCliTest, EveryCellOfTheCorpusReadsBackAsTheDefaultFormatsValues) {
  const fs::path corpus = CARDCSV_CORPUS_DIR;
  if (!fs::exists(corpus / "SOURCES.md")) GTEST_SKIP() << "no real-world corpus at " << corpus;
  int64_t cells = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".vcf") continue;
    // convert_file already passes -q, so the second mode is simply the run without --decode.
    for (const char* mode : {"--decode", "-q"}) {
      const std::string name = entry.path().filename().string() + " " + mode;
      // All three runs share these options, so the tables differ by format alone.
      const std::vector<std::string> common = {mode, "--max-tags=199"};
      const std::vector<Row> plain = read_default_format(convert_file(entry.path(), common));
      std::vector<std::string> options = common;
      options.push_back("--format=rfc4180");
      const Rfc4180Table rfc = read_rfc4180(convert_file(entry.path(), options));
      options.back() = "--format=columns";
      const Rfc4180Table columns = read_rfc4180(convert_file(entry.path(), options));
      ASSERT_EQ(rfc.error, "") << name;
      ASSERT_EQ(columns.error, "") << name;
      ASSERT_EQ(rfc.records.size(), plain.size()) << name;
      ASSERT_EQ(columns.records.size(), plain.size()) << name;

      // Starts at 1 because the captions differ between the formats. The size checks above make r
      // a valid index into all three tables.
      for (size_t r = 1; r < plain.size(); ++r) {
        // One field per cell, the values joined by a line feed; a hidden last column leaves no
        // trailing field.
        const Row& values = plain[r];
        const size_t shown = rfc.records[r].size();
        // On the small card of the next test the default row has six cells, the last one empty,
        // against five fields here. The check also keeps values[c] in range in the loop below.
        ASSERT_TRUE(values.size() == shown || (values.size() == shown + 1 && values.back().empty()))
            << name << " row " << r;
        std::vector<std::string> flat, flat_columns;
        for (size_t c = 0; c < shown; ++c) {
          EXPECT_EQ(rfc.records[r][c].text, joined(values[c], "\n")) << name << " row " << r;
          flat.insert(flat.end(), values[c].begin(), values[c].end());
          ++cells;
        }
        // One value per cell, in the same order.
        for (const Rfc4180Field& field : columns.records[r]) {
          // Cards with fewer values than the widest one leave empty cells, which are dropped here.
          // The list from the default format is not filtered, so the comparison relies on that
          // format holding no empty quoted values.
          if (!field.text.empty()) flat_columns.push_back(field.text);
        }
        EXPECT_EQ(flat_columns, flat) << name << " row " << r;
      }
    }
  }
  // Keeps the test from passing on a corpus with few or no cards; the count runs over both modes.
  EXPECT_GT(cells, 5000);
}

TEST_F(TableFormatsCliTest, EachFormatOnASmallCard) {
  // N gets the caption NAME and so collides with the key NAME: the default format repeats the
  // caption, the others number it NAME 2. The values =1+1, -1+1 and a phone number starting with +
  // separate the escaping modes: plain --escape-formulas leaves the phone number alone, =all
  // prefixes it too.
  const std::string card =
      "BEGIN:VCARD\r\nN:Doe;Jane\r\nNAME:Jane's card\r\nEMAIL:a@x\r\nEMAIL:b@x\r\n"
      "NOTE:=1+1\r\nTEL:+1 (555) 010-0199\r\nTEL:-1+1\r\nEND:VCARD\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string table;
  } cases[] = {
      {{"--format=rfc4180"},
       "NAME,NAME 2,EMAIL,NOTE,TEL\r\n"
       "\"Doe;Jane\",\"Jane's card\",\"a@x\nb@x\",\"=1+1\",\"+1 (555) 010-0199\n-1+1\"\r\n"},
      {{"--format=columns", "--delimiter=;"},
       "NAME;NAME 2;EMAIL;EMAIL 2;NOTE;TEL;TEL 2\r\n"
       "\"Doe;Jane\";\"Jane's card\";\"a@x\";\"b@x\";\"=1+1\";\"+1 (555) 010-0199\";\"-1+1\"\r\n"},
      {{"--tsv", "--columns=note,n"}, "NOTE\tNAME\r\n\"=1+1\"\t\"Doe;Jane\"\r\n"},
      {{"--excel", "--format=columns", "--exclude=N*,EMAIL"},
       "\xEF\xBB\xBFTEL,TEL 2\r\n\"+1 (555) 010-0199\",\"'-1+1\"\r\n"},
      {{"--format=columns", "--escape-formulas=all", "--column=TEL"},
       "TEL,TEL 2\r\n\"'+1 (555) 010-0199\",\"'-1+1\"\r\n"},
      {{"--escape-formulas", "--columns=NOTE,EMAIL"},
       "NOTE,EMAIL\r\n\"'=1+1\",\"a@x\";\"b@x\"\r\n"},
      {{"--bom", "--exclude=EMAIL,TEL,NOTE,NAME"}, "\xEF\xBB\xBFNAME\r\n\"Doe;Jane\"\r\n"},
      // The default format keeps its layout, hidden last column and all.
      {{"--escape-formulas"},
       "NAME,NAME,EMAIL,NOTE,TEL,\r\n"
       "\"Doe;Jane\",\"Jane's card\",\"a@x\";\"b@x\",\"'=1+1\",\"+1 (555) "
       "010-0199\";\"'-1+1\",\r\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& option : c.options)
      shown += option + " ";
    EXPECT_EQ(convert(card, c.options), c.table) << shown;
  }
}

TEST_F(TableFormatsCliTest, ListingAndChoosingColumns) {
  // The second card stays open so that the loop can add 40 keys to it; with N and TEL that makes
  // 42, over the limit of 30.
  std::string cards = "BEGIN:VCARD\nN:a\nTEL;TYPE=CELL,VOICE:1\nEND:VCARD\nBEGIN:VCARD\nN:b\n";
  for (int i = 0; i < 40; ++i)
    cards += "X-K" + std::to_string(i) + ":v\n";
  dir.write("in.vcf", cards + "END:VCARD\n");

  ProcessResult r = run({"in.vcf", "--list-columns"});
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test. N
  // is counted in two cards, the others in one.
  EXPECT_EQ(r.out.rfind("KEY,CAPTION,CARDS\r\nN,NAME,2\r\n"
                        "\"TEL;TYPE=CELL,VOICE\",\"TEL;TYPE=CELL,VOICE\",1\r\nX-K0,X-K0,1\r\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\r\nX-K39,X-K39,1\r\n"), std::string::npos) << "past the tag capacity";
  EXPECT_FALSE(dir.exists("in.vcf.csv")) << "a listing writes no table";

  // Keys left out do not count against the capacity; a key holding a comma is named whole.
  r = run({"in.vcf", "--exclude=X-*"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("in.vcf.csv"), "NAME,\"TEL;TYPE=CELL,VOICE\"\r\n\"a\",\"1\"\r\n\"b\",\r\n");
  // --column takes its name whole, while --columns splits at commas. The columns follow the order
  // of the options, so a table left by the run before, with NAME first, would not match.
  r = run({"in.vcf", "--column=TEL;TYPE=CELL,VOICE", "--columns=n", "--format=rfc4180"});
  EXPECT_EQ(dir.read("in.vcf.csv"), "\"TEL;TYPE=CELL,VOICE\",NAME\r\n\"1\",\"a\"\r\n,\"b\"\r\n");
  r = run({"in.vcf"});
  EXPECT_EQ(r.out, "Exceeded 30 Tags.\r\n") << "without a choice, every key counts";

  // TEL is not a key by itself here: the name has to match all of TEL;TYPE=CELL,VOICE.
  r = run({"in.vcf", "--columns=N,TEL"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Unknown column: [TEL]\r\n");
}

TEST_F(TableFormatsCliTest, BadFormatOptionsAreRefused) {
  dir.write("in.vcf", "BEGIN:VCARD\nN:a\nEND:VCARD\n");
  // The semicolon is refused for the missing format, whereas the quote mark and the two characters
  // are refused for their value, though no format is given there either.
  struct Case {
    std::string option, message;
  } cases[] = {
      {"--format=xlsx", "Invalid value for --format: [xlsx]"},
      {"--delimiter=;", "--delimiter needs --format=rfc4180 or --format=columns"},
      {"--delimiter=\"", "Invalid value for --delimiter: [\"]"},
      {"--delimiter=ab", "Invalid value for --delimiter: [ab]"},
      {"--escape-formulas=some", "Invalid value for --escape-formulas: [some]"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run({"in.vcf", c.option});
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.out, c.message + "\r\n") << c.option;
  }
  // One check after the loop covers every case, since a table written by any of the runs would
  // still be there.
  EXPECT_FALSE(dir.exists("in.vcf.csv"));
}

}  // namespace
}  // namespace cardcsv
