/*
 * Runs line files against an in-memory file system and a recording console, comparing the lines or
 * bytes that come out with literal expectations. Reading goes through open_input, at_end_of_input
 * and read_line, first with whole contents and then with reads cut small or made to fail. Writing
 * goes through write_line and then close_file, abandon_file, a move or the end of a scope, after
 * which the stored file is compared. Each test builds its own file system or console before the
 * handles that use it, so the handles are destroyed first.
 */
#include "text/line_file.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "memory_file_system.h"

namespace cardcsv {
namespace {

using namespace std::string_literals;

// Every line of content, read the way both passes read: test, then read.
std::vector<std::string> read_all(const std::string& content, size_t read_chunk = SIZE_MAX) {
  MemoryFileSystem files;
  files.files["in"] = content;
  files.read_chunk = read_chunk;
  LineFile file = open_input(files, "in");
  std::vector<std::string> lines;
  std::string line;
  // The end test comes before each read, so an empty file, or one holding only the byte-order
  // mark, gives no line: position already equals length.
  while (!at_end_of_input(file)) {
    read_line(file, line);
    lines.push_back(line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineFileTest, LineEndsAndEndOfData) {
  struct Case {
    const char* what;
    // A std::string, because the contents with a NUL byte need their length kept; a plain C string
    // would stop at the NUL.
    std::string content;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"no final terminator", "A\r\nB", {"A", "B"}},
      {"LF", "A\nB\n", {"A", "B"}},
      {"empty last line", "A\r\n\r\n", {"A", ""}},
      {"lone CR inside", "A\rB\r\n", {"A\rB"}},
      {"CR at end of data", "A\nB\r", {"A", "B"}},
      {"CR CR LF", "X\r\r\n", {"X"}},
      {"three CRs keep one", "X\r\r\r\n", {"X\r"}},
      {"NULs at end of data", "AB\0\0"s, {"AB"}},
      {"NULs then CR at end", "AB\r\0"s, {"AB"}},
      {"NUL inside", "A\0B\n"s, {"A\0B"s}},
      {"NUL before LF stays", "A\0\n"s, {"A\0"s}},
      // The Ctrl-Z is met by one more read, which delivers an empty line: both passes skip it.
      {"Ctrl-Z ends the data",
       "A\r\n\x1A"
       "B\r\n",
       {"A", ""}},
      {"Ctrl-Z mid-line",
       "AB\x1A"
       "C\nD\n",
       {"AB"}},
      {"UTF-8 mark skipped",
       "\xEF\xBB\xBF"
       "A\nB",
       {"A", "B"}},
      {"only the mark", "\xEF\xBB\xBF", {}},
      {"mark elsewhere stays",
       "A\n\xEF\xBB\xBF"
       "B",
       {"A",
        "\xEF\xBB\xBF"
        "B"}},
      {"partial mark stays",
       "\xEF\xBB"
       "A",
       {"\xEF\xBB"
        "A"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.content), c.lines) << c.what;
    // fill_block has to go round once per byte here, so a short read must not be taken for the end
    // of the data.
    EXPECT_EQ(read_all(c.content, 1), c.lines) << c.what << ", one byte per read";
  }
}

TEST(LineFileTest, LongLinesCrossBufferBoundariesWhole) {
  const std::string long_line(3 * kFileBufferSize + 17, 'x');
  // The CR of the terminator falls exactly on a buffer boundary.
  const std::string split_crlf(kFileBufferSize - 1, 'y');
  // The line has 196625 bytes. The first block takes 65536 and the second grows to 131072 without
  // meeting an LF, so read_long_line measures the rest and reads the line into a block of its own
  // size.
  EXPECT_EQ(read_all(long_line + "\r\nz"), (Lines{long_line, "z"}));
  // The CR is byte 65535, the last of the first block, and the LF opens the next. The unread bytes
  // are carried over, so both are seen together and the CR is dropped.
  EXPECT_EQ(read_all(split_crlf + "\r\nz"), (Lines{split_crlf, "z"}));
}

TEST(LineFileTest, EndOfInputTurnsTrueWithTheLastByte) {
  MemoryFileSystem files;
  files.files["in"] = "A\r\nB";
  LineFile file = open_input(files, "in");
  std::string line;
  ASSERT_FALSE(at_end_of_input(file));
  read_line(file, line);
  EXPECT_EQ(line, "A");
  EXPECT_FALSE(at_end_of_input(file));
  read_line(file, line);
  EXPECT_EQ(line, "B");
  EXPECT_TRUE(at_end_of_input(file));
}

TEST(LineFileTest, MissingFileIsAClosedHandleThatLeavesTheLineAlone) {
  MemoryFileSystem files;
  LineFile file = open_input(files, "missing");
  EXPECT_TRUE(file.open_failed);
  EXPECT_TRUE(at_end_of_input(file));
  std::string line = "kept";
  read_line(file, line);
  EXPECT_EQ(line, "kept");
}

TEST(LineFileTest, FailedReadEndsTheDataAndIsRecorded) {
  MemoryFileSystem files;
  files.files["in"] = "AB\nCD\n";
  files.fail_read_at["in"] = 4;
  files.read_chunk = 2;
  LineFile file = open_input(files, "in");
  std::string line;
  read_line(file, line);
  EXPECT_EQ(line, "AB");
  // The failed read has already happened, since opening fills the first block. It stays pending
  // until a line runs into the point where the data ended.
  EXPECT_FALSE(file.read_failed);
  read_line(file, line);
  EXPECT_EQ(line, "C") << "the line collected before the failure";
  EXPECT_TRUE(file.read_failed);
  // Position is 4 of 6 here, so it is end_flag that ends the input.
  EXPECT_TRUE(at_end_of_input(file));
}

TEST(LineFileTest, WrittenLinesEndWithCrLfAndKeepEveryByte) {
  MemoryFileSystem files;
  files.files["out"] = "old content";
  LineFile file = open_output(files, "out");
  write_line(file, "a\rb\n\0"s);
  write_line(file, "");
  const std::string big(2 * kFileBufferSize + 5, 'q');
  // Larger than two buffers, so two full buffers go to the writer before the close.
  write_line(file, big);
  EXPECT_EQ(files.files["out"], "old content") << "the old file stays until the new one is whole";
  close_file(file);
  EXPECT_EQ(files.files["out"], "a\rb\n\0\r\n\r\n"s + big + "\r\n");
  EXPECT_FALSE(file.write_failed);
}

TEST(LineFileTest, HandleGoingOutOfScopeFlushes) {
  MemoryFileSystem files;
  {
    LineFile file = open_output(files, "out");
    write_line(file, "header");
  }
  EXPECT_EQ(files.files["out"], "header\r\n");
}

TEST(LineFileTest, AnAbandonedOutputLeavesTheFileAsItWas) {
  MemoryFileSystem files;
  files.files["out"] = "old";
  LineFile file = open_output(files, "out");
  write_line(file, std::string(3 * kFileBufferSize, 'x'));  // part of it written already
  write_line(file, "still buffered");
  abandon_file(file);
  EXPECT_FALSE(file.open);
  // The whole map is compared, so a leftover file under another name would show too.
  EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"out", "old"}}))
      << "no temporary file left";
}

TEST(LineFileTest, MovedHandlesKeepTheirPlaceAndReplacedOnesAreFlushed) {
  MemoryFileSystem files;
  files.files["in"] = "A\nB\nC\n";
  LineFile first = open_input(files, "in");
  std::string line;
  read_line(first, line);
  LineFile moved = std::move(first);
  EXPECT_FALSE(first.open) << "a moved-from handle is closed";
  read_line(moved, line);
  EXPECT_EQ(line, "B");
  LineFile assigned;
  assigned = std::move(moved);
  read_line(assigned, line);
  EXPECT_EQ(line, "C");
  EXPECT_TRUE(at_end_of_input(assigned));

  LineFile output = open_output(files, "out");
  write_line(output, "kept");
  // The new output is opened first; the assignment then closes the old handle, which writes its
  // buffered line.
  output = open_output(files, "other");
  EXPECT_EQ(files.files["out"], "kept\r\n") << "the replaced output was flushed first";
}

TEST(LineFileTest, FailedWritesAndClosesAreRecorded) {
  MemoryFileSystem files;
  files.fail_write_at["out"] = 10;
  LineFile file = open_output(files, "out");
  write_line(file, "short");
  close_file(file);
  EXPECT_FALSE(file.write_failed) << "7 bytes fit under the limit";

  LineFile again = open_output(files, "out");
  write_line(again, "longer than ten");
  // The 17 bytes stay in the buffer until here, so the failed write first shows at the close.
  close_file(again);
  EXPECT_TRUE(again.write_failed);

  files.fail_close.insert("closing");
  LineFile closing = open_output(files, "closing");
  // Nothing was written, so the flush has nothing to do and the failure comes from the writer's
  // close alone.
  close_file(closing);
  EXPECT_TRUE(closing.write_failed);
}

TEST(LineFileTest, ConsoleFileWritesLinesToStandardError) {
  RecordingConsole console;
  LineFile screen = open_console_file(console);
  write_line(screen, "usage");
  write_line(screen, "");
  close_file(screen);
  write_line(screen, "dropped after close");
  EXPECT_EQ(console.error, "usage\r\n\r\n");
  EXPECT_EQ(console.output, "");
}

}  // namespace
}  // namespace cardcsv
