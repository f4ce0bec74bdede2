// Inputs at the edges: huge lines, degenerate files, full capacities, every byte value.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "conversion_check.h"
#include "process.h"

namespace cardcsv {
namespace {

CheckedRun checked(const std::string& content, const RunOptions& options = RunOptions{}) {
  CheckedRun run = check_conversion(content, options);
  EXPECT_EQ(run.problem, "");
  return run;
}

TEST(ExtremeTest, DegenerateFilesConvertToAnEmptyTable) {
  const size_t size = 1 << 20;
  for (const char fill : {'\r', '\0', '\n', ':'}) {
    const CheckedRun run = checked(std::string(size, fill));
    EXPECT_EQ(run.status, ExitStatus::Success) << int(fill);
    EXPECT_EQ(run.rows, 0) << int(fill);
  }
}

TEST(ExtremeTest, RandomBytesKeepTheInvariants) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 20; ++round) {
    std::string content(1 << 14, '\0');
    for (char& c : content)
      c = static_cast<char>(random() & 0xFF);
    // Sprinkle markers so that cards and rows occur too.
    for (size_t at = 0; at + 12 < content.size(); at += 997) {
      content.replace(at, 12, round % 2 ? "\nBEGIN:VCARD" : "\nEND:VCARD\n:");
    }
    checked(content);
  }
}

TEST(ExtremeTest, AFullCardFillsEverySlot) {
  std::string card = "BEGIN:VCARD\n";
  for (int tag = 0; tag < 30; ++tag) {
    for (int value = 0; value < 11; ++value) {
      card += "X-" + std::to_string(tag) + ":" + std::to_string(value) + "\n";
    }
  }
  const CheckedRun run = checked(card);  // BEGIN and 30 keys: 31 in all
  ASSERT_EQ(run.status, ExitStatus::Success);
  EXPECT_EQ(run.rows, 1);
  const std::string row = run.output.substr(run.output.find("\r\n") + 2);
  EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 30 * 10);
  EXPECT_EQ(std::count(row.begin(), row.end(), ','), 29);
}

TEST(ExtremeTest, ManyEmptyCards) {
  std::string cards;
  for (int i = 0; i < 100000; ++i)
    cards += "BEGIN:VCARD\r\nEND:VCARD\r\n";
  const CheckedRun run = check_conversion(cards);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.rows, 100000);
}

TEST(ExtremeTest, EveryByteValueInKeysAndValues) {
  std::string card = "BEGIN:VCARD\n";
  for (int b = 0; b < 256; ++b) {
    if (b == '\n' || b == '\r' || b == ':' || b == 0x1A) continue;
    const char c = static_cast<char>(b);
    card += std::string("K") + c + ":" + c + "v" + c + "\n";
  }
  RunOptions options;
  options.max_tag_index = 299;
  const CheckedRun run = checked(card, options);
  ASSERT_EQ(run.status, ExitStatus::Success);
  EXPECT_NE(run.output.find("\"\"\"v\"\"\""), std::string::npos) << "a quote value, doubled";
  EXPECT_NE(run.output.find(std::string("\"\0v\0\"", 5)), std::string::npos);
  EXPECT_NE(run.output.find("\"\xFFv\xFF\""), std::string::npos);
}

TEST(ExtremeTest, MemoryDoesNotGrowWithTheFile) {
  // Cards with 100 bytes of values each, 20 MB and then 60 MB of them, that no card may keep after
  // its row. On one thread the peak repeats to within a few pages; on eight it depends on how the
  // threads happen to run, so there it is only bounded. Written card by card: the child's peak
  // memory counts what this process holds when it starts.
  ScopedTempDir dir;
  const std::string card = "BEGIN:VCARD\nNOTE:" + std::string(100, 'n') + "\nEND:VCARD\n";
  const char* const thread_options[2] = {"--threads=1", "--threads=8"};
  long peak_kib[2][2] = {};  // [20 MB, 60 MB][thread_options]
  for (const int file : {0, 1}) {
    const int cards = file == 0 ? 200000 : 600000;
    {
      std::ofstream out(dir / "many.vcf", std::ios::binary);
      for (int i = 0; i < cards; ++i)
        out << card;
    }
    for (const int option : {0, 1}) {
      const ProcessResult r = run_process(
          CARDCSV_BINARY, {"cardcsv", "-i", "many.vcf", thread_options[option]}, dir.path());
      EXPECT_TRUE(r.out.ends_with("\r\n" + std::to_string(cards) + " total written.\r\n"))
          << r.out.substr(r.out.size() - 40);
      peak_kib[file][option] = r.max_rss_kib;
    }
  }
#ifndef CARDCSV_SANITIZED
  // 400 000 more cards: even 3 bytes kept per card would show.
  EXPECT_LT(peak_kib[1][0], peak_kib[0][0] + 1024) << "peak memory in KiB grew with the file";
  EXPECT_LT(peak_kib[1][1], 32 * 1024) << "peak memory in KiB on eight threads";
#endif
}

TEST(ExtremeTest, A64MiBLineConvertsInMemoryBoundedByTheLine) {
  ScopedTempDir dir;
  const size_t size = 64u << 20;
  dir.write("big.vcf", "BEGIN:VCARD\r\nNOTE:" + std::string(size, 'x') + "\r\nEND:VCARD\r\n");
  const ProcessResult r = run_process(CARDCSV_BINARY, {"cardcsv", "-i", "big.vcf"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 total written.\r\n");
  // "NOTE," CR LF, then the quoted value, the comma of the hidden END column, CR LF.
  EXPECT_EQ(std::filesystem::file_size(dir / "big.vcf.csv"), 7 + 1 + size + 1 + 1 + 2);
  // The line, its copy in the card and the row: a few times the line, never more. (The
  // sanitizers' shadow memory and quarantine make the figure meaningless under them.)
#ifndef CARDCSV_SANITIZED
  EXPECT_LT(r.max_rss_kib, 6 * (size >> 10)) << "peak memory in KiB";
#endif
  std::cout << "peak memory for a 64 MiB line: " << r.max_rss_kib << " KiB\n";
}

// A long line is held at most twice: once in its card, once in its row. A stretch that starts
// inside a long folded value reads past the folds without joining them, and each fold's search
// for the key's ":" looks at that fold alone, so threads add neither time nor copies. The file is
// written piece by piece: the child's peak memory counts what this process holds when it starts.
TEST(ExtremeTest, ALongLineCostsAboutTwiceItsLength) {
  struct LongLine {
    const char* what;
    bool folded;
    bool decode;
    size_t bound;        // peak memory in bytes, over the 16 MiB the program takes anyway
    bool photo = false;  // an inline photo of that length, written to a file with --photos
  };
  const size_t size = 64u << 20;
  const LongLine cases[] = {
      {"one physical line", false, false, 2 * size},
      {"one physical line, decoded", false, true, 2 * size},
      {"folded nearly a million times, decoded", true, true, 3 * size},
      // Its text is read as a long line is; the decoded bytes go to the file piece by piece.
      {"a photo on one physical line, written to a file", false, true, 2 * size, true},
      {"a photo folded nearly a million times, written to a file", true, true, 2 * size, true},
  };
  ScopedTempDir dir;
  for (const LongLine& c : cases) {
    size_t letters = 0;
    {
      std::ofstream out(dir / "long.vcf", std::ios::binary);
      out << (c.photo ? "BEGIN:VCARD\r\nPHOTO;ENCODING=b:" : "BEGIN:VCARD\r\nNOTE:");
      const char letter = c.photo ? 'A' : c.folded ? 'y' : 'x';
      const std::string piece =
          c.folded ? std::string(72, letter) + "\r\n " : std::string(76, letter);
      for (size_t written = 0; written < size; written += piece.size()) {
        out << piece;
        letters += c.folded ? 72 : 76;
      }
      out << (c.photo ? "AAAA" : "y") << "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n";
    }
    std::vector<std::string> args = {"cardcsv", "long.vcf"};
    if (c.decode) args.push_back("--decode");
    if (c.photo) args.push_back("--photos=pics");
    const ProcessResult r = run_process(CARDCSV_BINARY, args, dir.path());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "2 total written.\r\n") << c.what;
    if (c.photo) {
      EXPECT_EQ(std::filesystem::file_size(dir / "pics" / "0001-photo.bin"), (letters + 4) / 4 * 3)
          << c.what;
      std::filesystem::remove_all(dir / "pics");
    }
#ifndef CARDCSV_SANITIZED
    EXPECT_LT(r.max_rss_kib, static_cast<long>((c.bound + (16u << 20)) >> 10)) << c.what;
#endif
  }
}

}  // namespace
}  // namespace cardcsv
