// The component columns and the importers' layouts through the whole conversion: each table read
// back by a strict CSV reader and checked cell by cell by its header's names; the headers against
// the importers' own, as written down in the team's import-layouts.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "conversion_check.h"
#include "convert/import_layout.h"
#include "process.h"
#include "rfc4180_reader.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;

// A table read back: its header, and each row as header name -> cell.
struct ReadTable {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  std::string console;
  std::string problem;
};

RunOptions layout_options(const std::string& format) {
  RunOptions options;
  options.decode = true;
  if (format == "rfc4180" || format == "columns") {
    options.format.kind = format == "rfc4180" ? FormatKind::Rfc4180 : FormatKind::Columns;
    options.split = true;
  } else {
    options.format.kind = FormatKind::Import;
    options.import_target = format;
  }
  return options;
}

// Converts input in a layout (google, outlook, thunderbird) or split in a format (rfc4180,
// columns); the invariant judge also cuts it into stretches for several threads.
ReadTable convert(const std::string& input, const std::string& format) {
  const CheckedRun run = check_conversion(input, layout_options(format));
  ReadTable read;
  read.console = run.console;
  read.problem = run.problem;
  std::string text = run.output;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  const Rfc4180Table table = read_rfc4180(text);
  if (!table.error.empty()) read.problem += table.error;
  if (table.records.empty()) return read;
  for (const Rfc4180Field& field : table.records[0])
    read.header.push_back(field.text);
  for (size_t r = 1; r < table.records.size(); ++r) {
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < read.header.size(); ++i) {
      if (!table.records[r][i].text.empty()) row[read.header[i]] = table.records[r][i].text;
    }
    read.rows.push_back(row);
  }
  return read;
}

// The check card of import-layouts.md.
const char kAda[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;Augusta;Dr.;\r\nFN:Dr. Ada Lovelace\r\n"
    "NICKNAME:Ada\r\nORG:Analytical Engines;R&D\r\nTITLE:Engineer\r\n"
    "TEL;TYPE=CELL:+44 7700 900001\r\nTEL;TYPE=WORK:+44 20 7946 0001\r\n"
    "TEL;TYPE=CELL:+44 7700 900002\r\nEMAIL;TYPE=INTERNET;TYPE=HOME:ada@example.org\r\n"
    "EMAIL;TYPE=WORK:ada@engines.example\r\n"
    "ADR;TYPE=HOME:PO 1;Flat 2;12 St James\\, Square;London;;SW1Y 4JH;UK\r\n"
    "BDAY:1815-12-10\r\nNOTE:line one\\nline two\r\nCATEGORIES:Friends,Work\r\n"
    "item1.URL:https://example.org\r\nitem1.X-ABLabel:Blog\r\nEND:VCARD\r\n";

using Cells = std::map<std::string, std::string>;

// Every expected cell stands in the row; cells not named may hold anything.
void expect_cells(const Cells& row, const Cells& expected, const std::string& what) {
  for (const auto& [name, text] : expected) {
    const auto found = row.find(name);
    EXPECT_TRUE(found != row.end() && found->second == text)
        << what << ": " << name << " is [" << (found == row.end() ? "" : found->second)
        << "], expected [" << text << "]";
  }
}

// One card in a layout: its table reads back as one row, with the expected cells.
void expect_card_cells(const std::string& card, const char* format, const Cells& cells) {
  const ReadTable table = convert(card, format);
  ASSERT_EQ(table.problem, "") << format;
  ASSERT_EQ(table.rows.size(), 1u) << format;
  expect_cells(table.rows[0], cells, format);
}

TEST(ImportLayoutsTest, TheCheckCardLandsInTheNamedCells) {
  const struct {
    const char* format;
    Cells cells;
  } cases[] = {
      {"google",
       {{"First Name", "Ada"},
        {"Middle Name", "Augusta"},
        {"Last Name", "Lovelace"},
        {"Name Prefix", "Dr."},
        {"Nickname", "Ada"},
        {"Organization Name", "Analytical Engines"},
        {"Organization Title", "Engineer"},
        {"Organization Department", "R&D"},
        {"Birthday", "1815-12-10"},
        {"Notes", "line one\nline two"},
        {"Labels", "Friends ::: Work ::: * myContacts"},
        {"E-mail 1 - Label", "Home"},
        {"E-mail 1 - Value", "ada@example.org"},
        {"E-mail 2 - Label", "Work"},
        {"E-mail 2 - Value", "ada@engines.example"},
        {"Phone 1 - Label", "Mobile"},
        {"Phone 1 - Value", "+44 7700 900001"},
        {"Phone 2 - Label", "Work"},
        {"Phone 2 - Value", "+44 20 7946 0001"},
        {"Phone 3 - Label", "Mobile"},
        {"Phone 3 - Value", "+44 7700 900002"},
        {"Address 1 - Label", "Home"},
        {"Address 1 - PO Box", "PO 1"},
        {"Address 1 - Extended Address", "Flat 2"},
        {"Address 1 - Street", "12 St James, Square"},
        {"Address 1 - City", "London"},
        {"Address 1 - Postal Code", "SW1Y 4JH"},
        {"Address 1 - Country", "UK"},
        {"Website 1 - Label", "Blog"},
        {"Website 1 - Value", "https://example.org"}}},
      {"outlook",
       {{"Title", "Dr."},
        {"First Name", "Ada"},
        {"Middle Name", "Augusta"},
        {"Last Name", "Lovelace"},
        {"Company", "Analytical Engines"},
        {"Department", "R&D"},
        {"Job Title", "Engineer"},
        {"Mobile Phone", "+44 7700 900001"},
        {"Other Phone", "+44 7700 900002"},
        {"Business Phone", "+44 20 7946 0001"},
        {"Home Street", "12 St James, Square"},
        {"Home Street 2", "Flat 2"},
        {"Home City", "London"},
        {"Home Postal Code", "SW1Y 4JH"},
        {"Home Country/Region", "UK"},
        {"Home Address PO Box", "PO 1"},
        {"E-mail Address", "ada@example.org"},
        {"E-mail Type", "SMTP"},
        {"E-mail Display Name", "Dr. Ada Lovelace (ada@example.org)"},
        {"E-mail 2 Address", "ada@engines.example"},
        {"Categories", "Friends;Work"},
        {"Birthday", "12/10/1815"},
        {"Notes", "line one\r\nline two"},
        {"Web Page", "https://example.org"}}},
      {"thunderbird",
       {{"First Name", "Ada"},
        {"Last Name", "Lovelace"},
        {"Display Name", "Dr. Ada Lovelace"},
        {"Nickname", "Ada"},
        {"Primary Email", "ada@example.org"},
        {"Secondary Email", "ada@engines.example"},
        {"Mobile Number", "+44 7700 900001"},
        {"Work Phone", "+44 20 7946 0001"},
        {"Home Address", "12 St James, Square"},
        {"Home Address 2", "Flat 2, PO 1"},
        {"Home City", "London"},
        {"Home ZipCode", "SW1Y 4JH"},
        {"Home Country", "UK"},
        {"Job Title", "Engineer"},
        {"Department", "R&D"},
        {"Organization", "Analytical Engines"},
        {"Web Page 1", "https://example.org"},
        {"Birth Year", "1815"},
        {"Birth Month", "12"},
        {"Birth Day", "10"},
        {"Notes", "line one\nline two"}}},
  };
  for (const auto& c : cases)
    expect_card_cells(kAda, c.format, c.cells);
}

TEST(ImportLayoutsTest, WhatFindsNoSeatIsToldOncePerPropertyBeforeTheTotal) {
  // Given Outlook's three e-mail seats and no column for NICKNAME or an IM address, a fourth
  // e-mail, the nickname and the IM address are each counted, in the order of the header.
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Max\r\nEMAIL:a@x\r\nEMAIL:b@x\r\nEMAIL:c@x\r\n"
      "EMAIL:d@x\r\nNICKNAME:M\r\nIMPP:xmpp:max@x\r\nEND:VCARD\r\n";
  const ReadTable table = convert(card + card, "outlook");
  EXPECT_EQ(table.problem, "");
  EXPECT_EQ(table.console,
            "No column in the outlook layout for 2 values of EMAIL\r\n"
            "No column in the outlook layout for 2 values of IMPP\r\n"
            "No column in the outlook layout for 2 values of NICKNAME\r\n"
            "2 total written.\r\n");
  EXPECT_EQ(table.rows[0].at("First Name"), "Max") << "a card without N takes its full name";
  EXPECT_EQ(table.rows[0].count("E-mail 3 Address"), 1u);
}

TEST(ImportLayoutsTest, CellsWithQuotesOrDelimitersReadBackAsTheirValues) {
  // Quotes in a value shown whole, past its first sixteen bytes and at its start, in a cell put
  // together from two values, and a comma and a line break in a note.
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada \"the\" Count\r\n"
      "EMAIL:\"odd\"@example.org\r\nNOTE:a note of more than sixteen bytes\\, \"quoted\"\\nend\r\n"
      "TITLE:\"Chief\"\r\nEND:VCARD\r\n";
  const std::string note = "a note of more than sixteen bytes, \"quoted\"";
  const struct {
    const char* format;
    Cells cells;
  } cases[] = {
      {"google",
       {{"E-mail 1 - Value", "\"odd\"@example.org"},
        {"Notes", note + "\nend"},
        {"Organization Title", "\"Chief\""}}},
      {"outlook",
       {{"E-mail Address", "\"odd\"@example.org"},
        {"E-mail Display Name", "Ada \"the\" Count (\"odd\"@example.org)"},
        {"Notes", note + "\r\nend"},
        {"Job Title", "\"Chief\""}}},
      {"thunderbird",
       {{"Primary Email", "\"odd\"@example.org"},
        {"Display Name", "Ada \"the\" Count"},
        {"Notes", note + "\nend"},
        {"Job Title", "\"Chief\""}}},
  };
  for (const auto& c : cases)
    expect_card_cells(card, c.format, c.cells);
}

TEST(ImportLayoutsTest, GoogleNumbersItsGroupsForTheFullestCard) {
  // Given cards of one, two and no e-mail, the header has two E-mail groups, and a group label
  // written by the card names the kind.
  const std::string input =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEMAIL;TYPE=WORK:a@x\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nitem1.EMAIL:b@x\r\nitem1.X-ABLabel:Club\r\n"
      "EMAIL;TYPE=HOME:c@x\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nEND:VCARD\r\n";
  const ReadTable table = convert(input, "google");
  ASSERT_EQ(table.problem, "");
  const std::vector<std::string> groups(table.header.begin() + 17, table.header.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"E-mail 1 - Label", "E-mail 1 - Value",
                                              "E-mail 2 - Label", "E-mail 2 - Value"}));
  ASSERT_EQ(table.rows.size(), 3u);
  expect_cells(table.rows[0], {{"E-mail 1 - Label", "Work"}, {"E-mail 1 - Value", "a@x"}}, "1");
  expect_cells(table.rows[1],
               {{"E-mail 1 - Label", "Club"}, {"E-mail 2 - Label", "Home"}, {"First Name", "B"}},
               "2");
  EXPECT_EQ(table.rows[2], (Cells{{"Labels", "* myContacts"}})) << "a card with no name";
}

TEST(ImportLayoutsTest, OutlookSeatsEveryCardAfresh) {
  // The second mobile finds its seat along the overflow, in a pool the card has no value of its
  // own for; the next card, without telephones, shows none of the first card's.
  const std::string input =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL:2\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nTEL;TYPE=WORK:3\r\nEND:VCARD\r\n";
  const ReadTable table = convert(input, "outlook");
  ASSERT_EQ(table.problem, "");
  ASSERT_EQ(table.rows.size(), 2u);
  expect_cells(table.rows[0], {{"Mobile Phone", "1"}, {"Other Phone", "2"}}, "1");
  Cells phones;
  for (const auto& [name, text] : table.rows[1]) {
    if (name.find("Phone") != std::string::npos) phones[name] = text;
  }
  EXPECT_EQ(phones, (Cells{{"Business Phone", "3"}}));
}

TEST(ImportLayoutsTest, GoogleCountsTheValuesItsRowsShowNotTheLinesWritten) {
  // Lines that decode to one value are one value, however they are written. In the second card
  // the first pass reads NOTE, whose values it does not count, as a key alone, and drops the line
  // without ':' that the card pass joins to it; yet it reads the N line that declares the charset
  // the card's 8-bit e-mail is read in (0xE9 is iota in ISO-8859-7), so both e-mails are one.
  const std::string input =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-7:x\r\nNOTE:a\r\n"
      "EMAIL;ENCODING=QUOTED-PRINTABLE:a=40x\r\nEMAIL:a@x\r\n"
      "ADR:;;Main St;;;;\r\nADR:;;Main St;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nEMAIL:\xE9@x\r\nNOTE:b\r\nno colon\r\n"
      "EMAIL:\xCE\xB9@x\r\nN;CHARSET=ISO-8859-7:y\r\nEND:VCARD\r\n";
  const ReadTable table = convert(input, "google");
  ASSERT_EQ(table.problem, "");
  ASSERT_EQ(table.header.size(), 17u + 2 + 9) << "one group each of e-mail and address";
  ASSERT_EQ(table.rows.size(), 2u);
  expect_cells(table.rows[0], {{"E-mail 1 - Value", "a@x"}, {"Address 1 - Street", "Main St"}},
               "1");
  expect_cells(table.rows[1], {{"E-mail 1 - Value", "\xCE\xB9@x"}, {"Notes", "bno colon"}}, "2");
}

TEST(ImportLayoutsTest, GoogleCountsALineReadAsItsKeyAloneAsTheCardPassReadsIt) {
  // Once a counted key's spelling has been read, the first pass reads its lines as their keys
  // alone and decodes them only where the card could need more seats: each must then read as the
  // card pass reads it. The first card makes the spellings known; the second is the case.
  const std::string known =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:P\r\nEMAIL:p@x\r\nURL:http://p\r\nEND:VCARD\r\n";
  struct Case {
    const char* what;
    std::string card;
    std::vector<std::string> groups;  // the header past the 17 fixed names
    Cells cells;                      // of the second row
  };
  const std::vector<std::string> emails_and_website{"E-mail 1 - Label",  "E-mail 1 - Value",
                                                    "E-mail 2 - Label",  "E-mail 2 - Value",
                                                    "Website 1 - Label", "Website 1 - Value"};
  const std::vector<Case> cases{
      {"a line without ':' joined to it",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEMAIL:a@x\r\nEMAIL:a@x\r\ny\r\nEND:VCARD\r\n",
       emails_and_website,
       {{"E-mail 1 - Value", "a@x"}, {"E-mail 2 - Value", "a@xy"}}},
      // Longer than the blocks the input is read in: the line joined to stays where it was read
      // until it is copied.
      {"a line without ':' joined to it, longer than a block of the input",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEMAIL:a@x\r\nEMAIL:b@x\r\n" +
           std::string(200000, 'y') + "\r\nEND:VCARD\r\n",
       emails_and_website,
       {{"E-mail 1 - Value", "a@x"}, {"E-mail 2 - Value", "b@x" + std::string(200000, 'y')}}},
      {"a line ending in a backslash, which goes on in the next as a line break",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEMAIL:a\\nb\r\nEMAIL:a\\\r\nb\r\nEND:VCARD\r\n",
       {"E-mail 1 - Label", "E-mail 1 - Value", "Website 1 - Label", "Website 1 - Value"},
       {{"E-mail 1 - Value", "a\nb"}}},
      {"escapes as its card's version reads them",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\nEMAIL:a,b\r\nEMAIL:a\\,b\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nEMAIL:c,d\r\nEMAIL:c\\,d\r\nEND:VCARD\r\n",
       emails_and_website,
       {{"E-mail 1 - Value", "a,b"}, {"E-mail 2 - Value", "a\\,b"}}},
      {"a data: URL, which is a picture and no value",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nURL:http://a\r\n"
       "URL:data:image/png;base64,iVBORw0KGgo\r\nEND:VCARD\r\n",
       {"E-mail 1 - Label", "E-mail 1 - Value", "Website 1 - Label", "Website 1 - Value"},
       {{"Website 1 - Value", "http://a"}}},
  };
  for (const Case& c : cases) {
    const ReadTable table = convert(known + c.card, "google");
    ASSERT_EQ(table.problem, "") << c.what;
    ASSERT_GE(table.header.size(), 17u) << c.what;
    EXPECT_EQ(std::vector<std::string>(table.header.begin() + 17, table.header.end()), c.groups)
        << c.what;
    ASSERT_GE(table.rows.size(), 2u) << c.what;
    expect_cells(table.rows[1], c.cells, c.what);
    EXPECT_EQ(table.console.find("No column"), std::string::npos) << c.what;
  }
}

TEST(ImportLayoutsTest, SplitGivesEachFilledComponentItsColumn) {
  // Escaped separators stay inside a component, empty components leave no column, a 2.1 N with
  // seven components keeps the rest in its last, and the columns format numbers the values first.
  const std::string input =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe\\;Jr;Jane;;;\r\nORG:Acme;Labs;Tools\r\n"
      "ADR;TYPE=HOME:;;1 Main St\\, Apt 2;Town;;;\r\nADR;TYPE=HOME:;;;Other Town;;;\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;B;C;D;E;F;G\r\nEND:VCARD\r\n";
  const ReadTable rfc = convert(input, "rfc4180");
  ASSERT_EQ(rfc.problem, "");
  EXPECT_EQ(rfc.header,
            (std::vector<std::string>{"NAME family", "NAME given", "NAME additional", "NAME prefix",
                                      "NAME suffix", "ORG name", "ORG unit", "ORG unit 2",
                                      "ADR;TYPE=HOME street", "ADR;TYPE=HOME city"}));
  expect_cells(rfc.rows[0],
               {{"NAME family", "Doe;Jr"},
                {"ORG unit 2", "Tools"},
                {"ADR;TYPE=HOME street", "1 Main St, Apt 2\n"},
                {"ADR;TYPE=HOME city", "Town\nOther Town"}},
               "rfc4180");
  expect_cells(rfc.rows[1], {{"NAME suffix", "E;F;G"}}, "seven components");
  const ReadTable columns = convert(input, "columns");
  ASSERT_EQ(columns.problem, "");
  expect_cells(columns.rows[0],
               {{"ADR;TYPE=HOME street", "1 Main St, Apt 2"},
                {"ADR;TYPE=HOME city", "Town"},
                {"ADR;TYPE=HOME 2 city", "Other Town"}},
               "columns");
  EXPECT_EQ(std::count(columns.header.begin(), columns.header.end(), "ADR;TYPE=HOME 2 street"), 0)
      << "no card fills a second street";
}

// The header lines import-layouts.md gives for a target: the code blocks of its section.
std::vector<std::string> documented_lines(const std::string& text, const std::string& section) {
  std::vector<std::string> lines;
  const size_t start = text.find(section);
  if (start == std::string::npos) return lines;
  const size_t end = text.find("\n## ", start + 1);
  std::istringstream in(text.substr(start, end - start));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inside = !inside;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string header_line(const ReadTable& table) {
  std::string line;
  for (const std::string& name : table.header)
    line += (line.empty() ? "" : ",") + name;
  return line;
}

TEST(ImportLayoutsTest, EachHeaderIsTheImportersOwn) {
  const fs::path file = CARDCSV_IMPORT_LAYOUTS;
  if (!fs::exists(file)) GTEST_SKIP() << "no import-layouts.md at " << file;
  const std::string text = read_file(file);
  const std::vector<std::string> google = documented_lines(text, "## Google Contacts");
  ASSERT_GE(google.size(), 8u);
  const std::vector<std::string> outlook = documented_lines(text, "## Outlook for Windows");
  ASSERT_EQ(outlook.size(), 1u);
  const std::vector<std::string> thunderbird = documented_lines(text, "## Thunderbird");
  ASSERT_EQ(thunderbird.size(), 1u);
  // The Google header: the fixed part, then the check card's groups, one each but three phones.
  std::string expected = google[0];
  for (const auto& [group, count] :
       {std::pair{1, 2}, {2, 3}, {3, 1}, {4, 1}}) {  // e-mail, phone, address, website
    for (int n = 1; n <= count; ++n) {
      std::string line = google[static_cast<size_t>(group)];
      for (size_t at; (at = line.find(" N ")) != std::string::npos;)
        line.replace(at, 3, " " + std::to_string(n) + " ");
      expected += "," + line;
    }
  }
  EXPECT_EQ(header_line(convert(kAda, "google")), expected);
  // Outlook's header is quoted, cell by cell, in the importer's own text.
  const CheckedRun outlook_run = check_conversion(kAda, layout_options("outlook"));
  EXPECT_EQ(outlook_run.output.substr(0, 3 + outlook[0].size() + 2),
            "\xEF\xBB\xBF" + outlook[0] + "\r\n");
  EXPECT_EQ(header_line(convert(kAda, "thunderbird")), thunderbird[0]);
}

}  // namespace
}  // namespace cardcsv
