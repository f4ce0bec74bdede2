// Standard input, standard output and the progress line, on a memory file system: every point
// at which the table's reader can leave, and what the run tells while it works.
#include <gtest/gtest.h>

#include "app/run.h"
#include "memory_file_system.h"

namespace cardcsv {
namespace {

// EMAIL occurs only in the first card and NOTE only in the second, so a header with a column for
// each needs both cards read before any row. The note holds a comma, the table's delimiter.
const char kCards[] =
    "BEGIN:VCARD\r\nN:Doe;Jane\r\nEMAIL:a\r\nEMAIL:a\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nN:Roe;Rick\r\nNOTE:a, b\r\nEND:VCARD\r\n";

// The words are taken by value because the program name is put in front as argument 0.
ExitStatus run(std::vector<std::string> words, MemoryFileSystem& files, RecordingConsole& console) {
  words.insert(words.begin(), "cardcsv");
  return run_program(words, files, console);
}

// The table of an ordinary run from file to file, which the stream tests take as their measure;
// the console keeps that run's messages.
std::string file_table(RecordingConsole& console) {
  MemoryFileSystem files;
  files.files["in.vcf"] = kCards;
  EXPECT_EQ(run({"in.vcf"}, files, console), ExitStatus::Success);
  return files.files["in.vcf.csv"];
}

TEST(StandardStreamsTest, StandardInputIsReadOnceForBothPasses) {
  RecordingConsole file_console;
  const std::string table = file_table(file_console);

  MemoryFileSystem files;
  files.standard_input = kCards;
  RecordingConsole console;
  EXPECT_EQ(run({"-"}, files, console), ExitStatus::Success);
  EXPECT_EQ(files.stream_reads, 1);
  EXPECT_EQ(files.standard_output, table);
  EXPECT_EQ(console.output, "") << "the table alone on standard output";
  // The messages move to standard error word for word, leaving standard output to the table.
  EXPECT_EQ(console.error, file_console.output);
}

TEST(StandardStreamsTest, AReaderLeavingAtAnyByteEndsTheRunQuietly) {
  RecordingConsole ignored;
  const std::string table = file_table(ignored);
  // Stops one short of the table's size, since a reader that stays for every byte has not left
  // early.
  for (uint64_t gone_at = 0; gone_at < table.size(); ++gone_at) {
    MemoryFileSystem files;
    files.files["in.vcf"] = kCards;
    files.standard_output_gone_at = gone_at;
    RecordingConsole console;
    EXPECT_EQ(run({"in.vcf", "--output=-"}, files, console), ExitStatus::Failure) << gone_at;
    // rfind from position 0 can only match at the start, so this accepts a prefix of the table,
    // the empty one included.
    EXPECT_EQ(table.rfind(files.standard_output, 0), 0u) << "a prefix of the table";
    EXPECT_EQ(console.error.find("Can't write"), std::string::npos) << gone_at;
    EXPECT_EQ(console.error.find("total written"), std::string::npos) << gone_at;
  }
}

TEST(StandardStreamsTest, TheProgressLineIsDrawnAndClearedInsteadOfTheCountLines) {
  std::string cards;
  for (int i = 0; i < 30; ++i)
    cards += "BEGIN:VCARD\nN:" + std::to_string(i) + "\nEND:VCARD\n";
  MemoryFileSystem files;
  files.files["in.vcf"] = cards;
  RecordingConsole console;
  EXPECT_EQ(run({"in.vcf", "--progress", "--threads=1"}, files, console), ExitStatus::Success);
  EXPECT_EQ(console.output, "30 total written.\r\n") << "no \"N written.\" lines";
  // Two are needed, one drawn and one that clears it; ASSERT stops the test here because front and
  // back need a list that is not empty.
  ASSERT_GE(console.statuses.size(), 2u);
  // The input is so short that the first line drawn already stands at 100%.
  EXPECT_EQ(console.statuses.front().rfind("100% done, ", 0), 0u) << console.statuses.front();
  EXPECT_NE(console.statuses.front().find(" cards/s, about 0 s left"), std::string::npos);
  EXPECT_EQ(console.statuses.back(), "") << "cleared before the total";
}

}  // namespace
}  // namespace cardcsv
