// Every read and every write failing in turn: the run must say so, end with status 1, and leave
// the files as promised (input untouched; output absent, a prefix of the full table after a
// fatal message, or the previous table after a failed write or an interrupt).
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

#include "app/run.h"
#include "memory_file_system.h"
#include "text/interruption.h"

namespace cardcsv {
namespace {

// Feeds small card files through run_conversion in a MemoryFileSystem that is told beforehand
// which read, write, close, rename or open is to fail, then compares status, console text and
// remaining files with exact expectations. Most tests go through run(), which fixes the file names
// in.vcf and out.csv, and take full_table() as the reference for what a whole run writes. Faults
// meant for the second pass are armed from before_read_open, once read_opens has reached 2. The
// interrupt test calls run_conversion itself, because an interrupted run ends in an exception
// instead of a status.
const char kCards[] =
    "BEGIN:VCARD\r\nN:Doe;Jane\r\nTEL;TYPE=CELL:+15551234567\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nN:Roe;Rick\r\nNOTE:a, b\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nN:Poe;Edgar\r\nEND:VCARD\r\n";

// output is "" both for an absent table and for an empty one; output_created tells the two apart.
struct Result {
  ExitStatus status;
  std::string console;
  bool output_created;
  std::string output;
};

// The file system is passed by reference so that a test can still look at its files, links and
// open counts after the run.
Result run(MemoryFileSystem& files) {
  RecordingConsole console;
  RunOptions options;
  options.input_name = "in.vcf";
  options.output_name = "out.csv";
  const ExitStatus status = run_conversion(options, files, console);
  // Asked before files.files is indexed: operator[] on a map would add an empty out.csv, and the
  // tests that compare the whole map would then see a file the run never made.
  const bool created = files.created.count("out.csv") > 0;
  return Result{status, console.output, created, created ? files.files["out.csv"] : ""};
}

// Uses EXPECT, not ASSERT, because a fatal assertion can only stand in a function returning void.
// If the run fails, the caller goes on with whatever was written and the failure is still
// recorded.
std::string full_table() {
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  const Result good = run(files);
  EXPECT_EQ(good.status, ExitStatus::Success);
  return good.output;
}

// An empty part is a prefix of anything, so a run that stored nothing passes. A part longer than
// whole already fails the comparison, which stops at the end of whole.
bool is_prefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

TEST(FaultTest, ReadFailingInTheFirstPassCreatesNoOutput) {
  const std::string input = kCards;
  for (size_t at = 0; at < input.size(); ++at) {
    MemoryFileSystem files;
    files.files["in.vcf"] = input;
    files.fail_read_at["in.vcf"] = at;
    // Small chunks let several reads succeed before the failing one, so the fault also lands in
    // the middle of lines and cards.
    files.read_chunk = 5;
    const Result r = run(files);
    EXPECT_EQ(r.status, ExitStatus::Failure) << at;
    EXPECT_EQ(r.console, "Can't read input file: [in.vcf]\r\n") << at;
    EXPECT_FALSE(r.output_created) << at;
    EXPECT_EQ(files.files["in.vcf"], input);
  }
}

TEST(FaultTest, ReadFailingInTheCardPassKeepsOnlyWholeRows) {
  // The last card repeats a value with a longer one after it: a line cut short by the failed
  // read must not be taken for the file's and reported as a duplicate.
  const std::string input = std::string(kCards) + "BEGIN:VCARD\r\nNOTE:ab\r\nNOTE:abc\r\n";
  // The reference comes from the same four cards, not from full_table(), since the extra NOTE card
  // adds a row.
  MemoryFileSystem good;
  good.files["in.vcf"] = input;
  const std::string table = run(good).output;
  for (size_t at = 0; at < input.size(); ++at) {
    MemoryFileSystem files;
    files.files["in.vcf"] = input;
    files.read_chunk = 1;  // so that the data can end after any byte
    // Armed at the second open, so the first pass reads the whole input and settles the columns
    // before anything fails.
    files.before_read_open = [at](MemoryFileSystem& fs, const std::string& name) {
      if (fs.read_opens == 2) fs.fail_read_at[name] = at;
    };
    const Result r = run(files);
    EXPECT_EQ(r.status, ExitStatus::Failure) << at;
    EXPECT_EQ(r.console, "Can't read input file: [in.vcf]\r\n") << at;
    ASSERT_TRUE(r.output_created) << at;
    EXPECT_TRUE(is_prefix(r.output, table)) << at;
    // An output under two bytes becomes "" here and fails, which also keeps size() - 2 from
    // wrapping below zero. So even a fault at byte 0 must leave at least the header row, already
    // known from the first pass.
    EXPECT_EQ(r.output.size() >= 2 ? r.output.substr(r.output.size() - 2) : "", "\r\n")
        << "only whole lines, at " << at;
  }
}

TEST(FaultTest, WriteFailingAnywhereIsReportedWithoutTheTotal) {
  const std::string table = full_table();
  // Stops before table.size(): a fault at that offset lies past the last byte, so no write would
  // reach it.
  for (size_t at = 0; at < table.size(); ++at) {
    MemoryFileSystem files;
    files.files["in.vcf"] = kCards;
    files.fail_write_at["out.csv"] = at;
    const Result r = run(files);
    EXPECT_EQ(r.status, ExitStatus::Failure) << at;
    EXPECT_EQ(r.console, "Can't write output file: [out.csv]\r\n") << at;
    EXPECT_TRUE(is_prefix(r.output, table)) << at;
  }
  // Here the bytes are all accepted and the error shows only on closing; it must still replace the
  // total.
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  files.fail_close.insert("out.csv");
  EXPECT_EQ(run(files).console, "Can't write output file: [out.csv]\r\n");
}

TEST(FaultTest, WriteFailingAfterAFatalMessageIsReportedToo) {
  std::string cards = "BEGIN:VCARD\nN:a\nEND:VCARD\nBEGIN:VCARD\n";
  // Twelve distinct values under one key, 0 to 11. Eleven fit by default, so the last one brings
  // the fatal message.
  for (int i = 0; i < 12; ++i)
    cards += "NOTE:" + std::to_string(i) + "\n";
  MemoryFileSystem files;
  files.files["in.vcf"] = cards;
  // Byte 3 lies inside the header, yet the fatal message is expected first: a table this small is
  // still buffered when the card pass stops, and the write fails only afterwards.
  files.fail_write_at["out.csv"] = 3;
  const Result r = run(files);
  EXPECT_EQ(r.status, ExitStatus::Failure);
  EXPECT_EQ(r.console, "Not enough entries per tag: 10\r\nCan't write output file: [out.csv]\r\n");
}

TEST(FaultTest, OpenFailures) {
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  files.unopenable.insert("out.csv");
  Result r = run(files);
  EXPECT_EQ(r.console, "Can't create output file: [out.csv]\r\n");
  EXPECT_EQ(r.status, ExitStatus::Failure);

  MemoryFileSystem gone;
  gone.files["in.vcf"] = kCards;
  gone.before_read_open = [](MemoryFileSystem& fs, const std::string& name) {
    // The hook runs ahead of the open it announces, so erasing the file here makes that second
    // open fail although the first pass has read it.
    if (fs.read_opens == 2) fs.files.erase(name);
  };
  r = run(gone);
  EXPECT_EQ(r.console, "Can't open input file: [in.vcf]\r\n");
  EXPECT_FALSE(r.output_created) << "the output is opened only after the input";
}

using Files = std::map<std::string, std::string>;

// The table a run was to replace: whatever keeps the new one from being stored whole leaves it.
TEST(FaultTest, AFailedWriteCloseOrRenameLeavesThePreviousTable) {
  const std::string table = full_table();
  // Index 0 is the close, 1 the rename, and from 2 on the write offsets, so a failure reported for
  // i = 5 means the write at byte 3.
  std::vector<std::function<void(MemoryFileSystem&)>> faults = {
      [](MemoryFileSystem& fs) { fs.fail_close.insert("out.csv"); },
      [](MemoryFileSystem& fs) { fs.fail_rename.insert("out.csv"); },
  };
  // The offset is captured by value because the function runs in the loop below, when this one has
  // ended.
  for (size_t at = 0; at < table.size(); ++at)
    faults.push_back([at](MemoryFileSystem& fs) { fs.fail_write_at["out.csv"] = at; });
  for (size_t i = 0; i < faults.size(); ++i) {
    MemoryFileSystem files;
    files.files["in.vcf"] = kCards;
    files.files["out.csv"] = "previous";
    faults[i](files);
    const Result r = run(files);
    EXPECT_EQ(r.status, ExitStatus::Failure) << i;
    EXPECT_EQ(r.console, "Can't write output file: [out.csv]\r\n") << i;
    // Comparing the whole map also proves that no temporary file is left beside the target.
    EXPECT_EQ(files.files, (Files{{"in.vcf", kCards}, {"out.csv", "previous"}})) << i;
  }
}

TEST(FaultTest, NoTemporaryFileBesideTheTarget) {
  const std::string table = full_table();
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  files.files["out.csv"] = "previous";
  // Only the temporary file is refused; out.csv itself can be written, so the run falls back to it
  // and still succeeds.
  files.no_temporary.insert("out.csv");
  Result r = run(files);
  EXPECT_EQ(r.status, ExitStatus::Success) << "a target that can be written is written in place";
  EXPECT_EQ(files.files, (Files{{"in.vcf", kCards}, {"out.csv", table}}));

  MemoryFileSystem refused;
  refused.files["in.vcf"] = kCards;
  refused.files["out.csv"] = "previous";
  refused.read_only.insert("out.csv");
  r = run(refused);
  EXPECT_EQ(r.status, ExitStatus::Failure);
  EXPECT_EQ(r.console, "Can't create output file: [out.csv]\r\n");
  EXPECT_EQ(refused.files, (Files{{"in.vcf", kCards}, {"out.csv", "previous"}}))
      << "a file its user cannot write is not replaced either";
}

// A console that notes an interrupt as a line is printed, as if Ctrl-C came right then.
class InterruptingConsole : public RecordingConsole {
 public:
  explicit InterruptingConsole(std::string at) : at_(std::move(at)) {}
  // The signal is noted before the line is recorded, and printing then carries on normally: the
  // run has to find the signal by itself at a later point.
  void print_line(std::string_view text) override {
    if (text == at_) set_interrupting_signal(SIGINT);
    RecordingConsole::print_line(text);
  }

 private:
  std::string at_;
};

TEST(FaultTest, AnInterruptAnywhereLeavesThePreviousTable) {
  std::string cards;
  for (int i = 0; i < 30; ++i)
    cards += "BEGIN:VCARD\nN:" + std::to_string(i) + "\nEND:VCARD\n";
  // Rows of more than a buffer's worth go out within the card pass, where a write can fail, right
  // after the message of a duplicate.
  std::string long_cards = "BEGIN:VCARD\nNOTE:d\nNOTE:d\nEND:VCARD\n";
  // About 90,000 bytes of rows, so that the write failing at byte 10 happens while cards are still
  // being read.
  for (int i = 0; i < 30; ++i)
    long_cards += "BEGIN:VCARD\nN:" + std::string(3000, 'x') + "\nEND:VCARD\n";
  std::string too_many_values = "BEGIN:VCARD\n";
  for (int i = 0; i < 12; ++i)
    too_many_values += "NOTE:" + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string input;
    int at_read_open;      // noted as the input opens for this pass (1 or 2), or 0
    std::string at_line;   // or as this line is printed
    uint64_t write_fails;  // the table's write that would reach this byte fails
  } cases[] = {
      {"in the first pass", cards, 1, "", UINT64_MAX},
      {"between the passes", cards, 2, "", UINT64_MAX},
      {"in the card pass", cards, 0, "10 written.", UINT64_MAX},
      {"after the last row", cards, 0, "30 written.", UINT64_MAX},
      {"before a fatal message", cards + too_many_values, 0, "30 written.", UINT64_MAX},
      {"before a failed write", long_cards, 0, "Duplicate value removed: [NOTE] = [d]", 10},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.files["in.vcf"] = c.input;
    files.files["out.csv"] = "previous";
    files.fail_write_at["out.csv"] = c.write_fails;
    files.before_read_open = [&c](MemoryFileSystem& fs, const std::string&) {
      // A pass sets SIGTERM and a printed line SIGINT, so the signal that comes back shows which
      // trigger fired. With at_read_open 0 this never matches, as the count is at least 1 by now.
      if (fs.read_opens == c.at_read_open) set_interrupting_signal(SIGTERM);
    };
    InterruptingConsole console(c.at_line);
    RunOptions options;
    options.input_name = "in.vcf";
    options.output_name = "out.csv";
    // One thread gives messages and writes a fixed order, so each case is interrupted at the same
    // point in every run.
    options.threads = 1;
    try {
      run_conversion(options, files, console);
      // A normal return is the failure here: an interrupt must leave run_conversion as an
      // exception.
      ADD_FAILURE() << c.what << ": the run went on";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, c.at_read_open > 0 ? SIGTERM : SIGINT) << c.what;
    }
    // The noted signal outlives the run, so without this reset it would also interrupt the next
    // case and later tests.
    set_interrupting_signal(0);
    EXPECT_EQ(files.files, (Files{{"in.vcf", c.input}, {"out.csv", "previous"}})) << c.what;
    EXPECT_EQ(console.output.find("total written"), std::string::npos) << c.what;
    // The interrupt takes precedence: neither the fatal message nor the failed write that follows
    // it may be reported.
    EXPECT_EQ(console.output.find("Not enough"), std::string::npos) << c.what;
    EXPECT_EQ(console.output.find("Can't"), std::string::npos) << c.what;
  }
}

TEST(FaultTest, FileChangedBetweenThePasses) {
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  files.before_read_open = [](MemoryFileSystem& fs, const std::string& name) {
    // The columns were settled by the first pass, so a key that appears only in the second has
    // none and ends the run.
    if (fs.read_opens == 2) fs.files[name] = std::string(kCards) + "BEGIN:VCARD\nX-NEW:1\n";
  };
  const Result r = run(files);
  EXPECT_EQ(r.status, ExitStatus::Failure);
  EXPECT_EQ(r.console, "Can't find tag: [X-NEW]\r\n");
  EXPECT_EQ(r.output, full_table()) << "the rows before the unknown key are kept";
}

TEST(FaultTest, OutputReachingTheInputThroughALinkIsRefused) {
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  // The two names differ, so comparing them as text would miss that writing the table would
  // overwrite the input.
  files.links["out.csv"] = "in.vcf";
  const Result r = run(files);
  EXPECT_EQ(r.status, ExitStatus::Failure);
  EXPECT_EQ(r.console, "Output file is the input file: [out.csv]\r\n");
  EXPECT_EQ(files.files["in.vcf"], kCards);
  EXPECT_EQ(files.read_opens, 0) << "refused before the first pass";
}

}  // namespace
}  // namespace cardcsv
