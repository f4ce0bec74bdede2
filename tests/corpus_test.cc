// Real exports from phones and address books (the shared corpus, described in its SOURCES.md):
// each converts with the invariants holding and the row count its notes give, or, past the
// default capacity, stops with the capacity message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "conversion_check.h"
#include "process.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string name;
  int64_t rows;
  bool over_capacity;
};

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  const size_t end = text.find_last_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// The table rows of SOURCES.md: "| file | ... | cards | keys | exceeds capacity? |", where cards
// reads "6", or "3 (2 rows)" when the converter writes another number of rows than there are
// BEGIN:VCARD texts.
std::vector<CorpusFile> read_sources(const fs::path& sources) {
  std::vector<CorpusFile> files;
  std::istringstream in(read_file(sources));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    std::string cell;
    while (std::getline(row, cell, '|'))
      cells.push_back(trimmed(cell));
    if (cells.size() < 10 || cells[1].size() < 5 ||
        cells[1].substr(cells[1].size() - 4) != ".vcf") {
      continue;
    }
    const std::string& cards = cells[7];
    const size_t rows_at = cards.find('(');
    const int64_t rows =
        std::stoll(rows_at == std::string::npos ? cards : cards.substr(rows_at + 1));
    files.push_back(CorpusFile{cells[1], rows, cells[9].rfind("yes", 0) == 0});
  }
  return files;
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(corpus / "SOURCES.md")) {
      GTEST_SKIP() << "no real-world corpus at " << corpus << " (a clone outside the team)";
    }
    files = read_sources(corpus / "SOURCES.md");
    ASSERT_GE(files.size(), 30u) << "SOURCES.md no longer reads as expected";
  }

  const fs::path corpus = CARDCSV_CORPUS_DIR;
  std::vector<CorpusFile> files;
};

TEST_F(CorpusTest, DefaultCapacitiesConvertOrStopWithTheCapacityMessage) {
  int converted = 0, over = 0;
  for (const CorpusFile& file : files) {
    const CheckedRun run = check_conversion(read_file(corpus / file.name));
    EXPECT_EQ(run.problem, "") << file.name;
    if (file.over_capacity) {
      ++over;
      EXPECT_EQ(run.status, ExitStatus::Failure) << file.name;
      EXPECT_EQ(run.console, "Exceeded 30 Tags.\r\n") << file.name;
    } else {
      ++converted;
      EXPECT_EQ(run.status, ExitStatus::Success) << file.name;
      EXPECT_EQ(run.rows, file.rows) << file.name;
    }
  }
  std::cout << "corpus: " << converted << " converted, " << over << " over capacity\n";
}

TEST_F(CorpusTest, RaisedTagCapacityConvertsEveryFile) {
  RunOptions options;
  options.max_tag_index = 199;
  for (const CorpusFile& file : files) {
    const CheckedRun run = check_conversion(read_file(corpus / file.name), options);
    EXPECT_EQ(run.problem, "") << file.name;
    EXPECT_EQ(run.status, ExitStatus::Success) << file.name;
    EXPECT_EQ(run.rows, file.rows) << file.name;
  }
}

// The files whose cards only a vCard reader finds, and how many rows they then give.
const std::map<std::string, int64_t> kDecodedRows = {
    {"vobject-lowercase-groups.vcf", 1},  // home.begin:vcard, a marker with a group
    {"utf16be-3.0.vcf", 1},               // UTF-16 without a byte-order mark
    {"android-2.1-nested.vcf", 3},        // a BEGIN:VCARD inside a card ends that card
};

TEST_F(CorpusTest, DecodingConvertsEveryFileTheSameOnEveryCut) {
  RunOptions options;
  options.max_tag_index = 199;
  options.decode = true;
  for (const CorpusFile& file : files) {
    const CheckedRun run = check_conversion(read_file(corpus / file.name), options);
    EXPECT_EQ(run.problem, "") << file.name;
    EXPECT_EQ(run.status, ExitStatus::Success) << file.name;
    const auto decoded = kDecodedRows.find(file.name);
    EXPECT_EQ(run.rows, decoded == kDecodedRows.end() ? file.rows : decoded->second) << file.name;
  }
}

TEST_F(CorpusTest, TheTableFormatsReadBackStrictlyOnEveryCut) {
  for (const bool decode : {false, true}) {
    for (const FormatKind kind : {FormatKind::Rfc4180, FormatKind::Columns}) {
      RunOptions options;
      options.max_tag_index = 199;
      options.decode = decode;
      options.format = TableFormat{kind, ',', true, FormulaEscape::Values};
      for (const CorpusFile& file : files) {
        const CheckedRun run = check_conversion(read_file(corpus / file.name), options);
        EXPECT_EQ(run.problem, "") << file.name << (decode ? " decoded" : "");
        EXPECT_EQ(run.status, ExitStatus::Success) << file.name;
      }
    }
  }
}

}  // namespace
}  // namespace cardcsv
