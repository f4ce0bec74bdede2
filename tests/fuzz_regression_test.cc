// Every input the fuzzer ever failed on (tests/fuzz_regressions/) and its seeds (fuzz/seeds/)
// keeps the conversion's invariants.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "conversion_check.h"
#include "convert/import_layout.h"
#include "process.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;

// Runs each input under the default options, under raised index limits and under tiny ones. The
// checks are EXPECTs, so one bad input does not hide the failures of those after it.
TEST(FuzzRegressionTest, KeptInputsHoldTheInvariants) {
  const fs::path source = CARDCSV_SOURCE_DIR;
  int inputs = 0;
  for (const fs::path& dir : {source / "tests" / "fuzz_regressions", source / "fuzz" / "seeds"}) {
    // Iterating a missing directory would throw, so either one may be absent.
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      // Subdirectories are skipped, not searched, and so are Markdown files.
      if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
      ++inputs;
      const std::string content = read_file(entry.path());
      EXPECT_EQ(check_conversion(content).problem, "") << entry.path();
      RunOptions raised;
      raised.max_tag_index = 999999;
      raised.max_slot_index = 999999;
      EXPECT_EQ(check_conversion(content, raised).problem, "") << entry.path();
      RunOptions tiny;
      tiny.max_tag_index = 3;
      tiny.max_slot_index = 1;
      EXPECT_EQ(check_conversion(content, tiny).problem, "") << entry.path();
    }
  }
  // Without this count, two missing or empty directories would let the test pass with nothing
  // checked.
  EXPECT_GT(inputs, 0) << "no kept inputs found under " << source;
}

// Calls check(path, content) for every kept input.
template <typename Check>
void for_each_kept_input(Check check) {
  const fs::path source = CARDCSV_SOURCE_DIR;
  for (const fs::path& dir : {source / "tests" / "fuzz_regressions", source / "fuzz" / "seeds"}) {
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
      // No count is kept here: when both directories yield nothing, KeptInputsHoldTheInvariants is
      // the test that fails.
      check(entry.path(), read_file(entry.path()));
    }
  }
}

TEST(FuzzRegressionTest, KeptInputsHoldTheInvariantsWhenDecoded) {
  for_each_kept_input([](const fs::path& path, const std::string& content) {
    // The first element spells out std::pair because the type of the bare braces after it is
    // deduced from it.
    for (const auto& [tags, values] : {std::pair{30, 10}, {999999, 999999}, {3, 1}}) {
      RunOptions options;
      options.decode = true;
      options.max_tag_index = tags;
      options.max_slot_index = values;
      EXPECT_EQ(check_conversion(content, options).problem, "") << path;
    }
  });
}

// Four runs per input: both formats, each with decoding off and on.
TEST(FuzzRegressionTest, KeptInputsHoldTheInvariantsInTheTableFormats) {
  for_each_kept_input([](const fs::path& path, const std::string& content) {
    for (const bool decode : {false, true}) {
      for (const FormatKind kind : {FormatKind::Rfc4180, FormatKind::Columns}) {
        RunOptions options;
        options.decode = decode;
        options.max_tag_index = 999999;
        // The delimiter follows the format, ';' for Columns and ',' for Rfc4180, and decode goes
        // into the format as well as the run options.
        options.format = TableFormat{kind, kind == FormatKind::Columns ? ';' : ',', decode,
                                     FormulaEscape::Values};
        EXPECT_EQ(check_conversion(content, options).problem, "") << path;
      }
    }
  });
}

// Builds the list of runs first, two plain formats plus one per import target, so that the loop at
// the end gives them all the same photo, decoding and limit settings.
TEST(FuzzRegressionTest, KeptInputsHoldTheInvariantsWithPhotos) {
  for_each_kept_input([](const fs::path& path, const std::string& content) {
    std::vector<RunOptions> runs;
    for (const FormatKind kind : {FormatKind::Classic, FormatKind::Columns}) {
      runs.emplace_back();
      runs.back().format.kind = kind;
    }
    for (const std::string_view target : import_target_names()) {
      runs.emplace_back();
      runs.back().format.kind = FormatKind::Import;
      runs.back().import_target = target;
    }
    for (RunOptions& options : runs) {
      options.decode = true;
      options.photos_dir = "pics";
      options.max_tag_index = 999999;
      // The path alone would not tell which run failed, so the message adds the format's number
      // and the import target.
      EXPECT_EQ(check_conversion(content, options).problem, "")
          << path << " " << static_cast<int>(options.format.kind) << " " << options.import_target;
    }
  });
}

}  // namespace
}  // namespace cardcsv
