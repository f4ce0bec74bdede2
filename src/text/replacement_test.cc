/*
 * Runs open_replacement against an in-memory file system, with no real files touched. The tests
 * set up files, links and faults in its public maps and sets, write through the returned writer,
 * and then compare what the file system holds. They cover a completed replacement, failures and
 * drops, two writers at once, links, and targets that are written directly or refused. Comparing
 * the whole map of files, not just the target, also shows up a leftover temporary file.
 */
#include "text/replacement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "memory_file_system.h"

namespace cardcsv {
namespace {

using Files = std::map<std::string, std::string>;

bool write_text(WritableFile& file, const std::string& text) {
  return file.write(text.data(), text.size());
}

TEST(ReplacementTest, TheTargetChangesOnlyWhenTheNewFileIsWhole) {
  MemoryFileSystem files;
  files.files["t.csv"] = "old";
  files.permissions["t.csv"] = 0600;
  std::unique_ptr<WritableFile> file = open_replacement(files, "t.csv");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(write_text(*file, "new table"));
  EXPECT_EQ(files.files["t.csv"], "old") << "nothing of the new file shows before its close";
  EXPECT_EQ(files.temporaries, 1);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(files.files, (Files{{"t.csv", "new table"}})) << "no temporary file left";
  EXPECT_EQ(files.permissions["t.csv"], 0600u) << "the old file's permission bits";

  std::unique_ptr<WritableFile> fresh = open_replacement(files, "new.csv");
  ASSERT_TRUE(write_text(*fresh, "n"));
  // Asked with count because operator[] would itself add the entry whose absence is checked.
  EXPECT_EQ(files.files.count("new.csv"), 0u);
  EXPECT_TRUE(fresh->close());
  EXPECT_EQ(files.files["new.csv"], "n");
  EXPECT_EQ(files.permissions["new.csv"], MemoryFileSystem::kNewFilePermissions);
}

TEST(ReplacementTest, EveryFailureLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing. Faults are set under the
    // target's name, although the bytes go to a temporary file.
    void (*fault)(MemoryFileSystem&);
  } cases[] = {
      {"a write", [](MemoryFileSystem& fs) { fs.fail_write_at["t.csv"] = 3; }},
      {"the close", [](MemoryFileSystem& fs) { fs.fail_close.insert("t.csv"); }},
      {"the rename", [](MemoryFileSystem& fs) { fs.fail_rename.insert("t.csv"); }},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.files["t.csv"] = "old";
    c.fault(files);
    std::unique_ptr<WritableFile> file = open_replacement(files, "t.csv");
    ASSERT_NE(file, nullptr) << c.what;
    // The results are ignored because they differ by case: with only the close or the rename
    // failing, both writes may succeed. What has to hold in all three cases is that close reports
    // false.
    write_text(*file, "new table");
    write_text(*file, " goes on after a failed write");
    EXPECT_FALSE(file->close()) << c.what;
    EXPECT_EQ(files.files, (Files{{"t.csv", "old"}})) << c.what;
  }
  // A file dropped unclosed, as an interrupted run drops it.
  MemoryFileSystem files;
  files.files["t.csv"] = "old";
  // The writer is destroyed at once, so the destructor alone has to clean up.
  open_replacement(files, "t.csv").reset();
  EXPECT_EQ(files.files, (Files{{"t.csv", "old"}}));
}

TEST(ReplacementTest, TwoWritersOfOneTargetEachLeaveAWholeFileAndTheLastCloseWins) {
  MemoryFileSystem files;
  std::unique_ptr<WritableFile> first = open_replacement(files, "t.csv");
  std::unique_ptr<WritableFile> second = open_replacement(files, "t.csv");
  // The writes are interleaved to show that each writer has its own temporary file: a shared one
  // would mix the two texts. The second writer closes first, so the target reads "second whole"
  // until the first one's close renames "first whole" over it.
  write_text(*first, "first ");
  write_text(*second, "second ");
  write_text(*first, "whole");
  write_text(*second, "whole");
  EXPECT_TRUE(second->close());
  EXPECT_EQ(files.files["t.csv"], "second whole");
  EXPECT_TRUE(first->close());
  EXPECT_EQ(files.files, (Files{{"t.csv", "first whole"}}));
}

TEST(ReplacementTest, ALinkStaysALinkAndItsFileIsReplaced) {
  MemoryFileSystem files;
  files.links["link.csv"] = "dir/real.csv";
  files.files["dir/real.csv"] = "old";
  std::unique_ptr<WritableFile> file = open_replacement(files, "link.csv");
  write_text(*file, "new");
  EXPECT_TRUE(file->close());
  // The rename has to go to the resolved name; aimed at link.csv, it would leave a second entry
  // here and the old text in dir/real.csv.
  EXPECT_EQ(files.files, (Files{{"dir/real.csv", "new"}}));
  EXPECT_EQ(files.links["link.csv"], "dir/real.csv");
}

TEST(ReplacementTest, WhatCannotBeReplacedIsWrittenDirectlyOrRefused) {
  struct Case {
    const char* what;
    void (*setup)(MemoryFileSystem&);
    // True where a writer straight onto the target is expected, false where null is.
    bool opens;
  } cases[] = {
      {"a device", [](MemoryFileSystem& fs) { fs.not_regular.insert("t.csv"); }, true},
      {"a link that leads nowhere", [](MemoryFileSystem& fs) { fs.links["t.csv"] = "gone"; }, true},
      {"no temporary file beside a target that can be written",
       [](MemoryFileSystem& fs) { fs.no_temporary.insert("t.csv"); }, true},
      {"a file its user cannot write", [](MemoryFileSystem& fs) { fs.read_only.insert("t.csv"); },
       false},
      {"a name that cannot be opened at all",
       [](MemoryFileSystem& fs) {
         fs.unopenable.insert("t.csv");
         // The loop has already stored a file under this name; erasing it makes the case one of
         // creating a file, not of opening an existing one.
         fs.files.erase("t.csv");
       },
       false},
      {"no temporary file, and a target that cannot be written",
       [](MemoryFileSystem& fs) {
         // With both faults set the answer is still null: open_replacement checks writable before
         // it tries for a temporary file, so it never reaches the fallback of writing directly.
         fs.no_temporary.insert("t.csv");
         fs.read_only.insert("t.csv");
       },
       false},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.files["t.csv"] = "old";
    c.setup(files);
    // Copied after the setup, which may itself have erased the file.
    const Files before = files.files;
    std::unique_ptr<WritableFile> file = open_replacement(files, "t.csv");
    EXPECT_EQ(file != nullptr, c.opens) << c.what;
    EXPECT_EQ(files.temporaries, 0) << c.what;
    if (file == nullptr) {
      EXPECT_EQ(files.files, before) << c.what;
      continue;
    }
    EXPECT_EQ(files.files[files.resolve("t.csv")], "") << c.what << ": emptied at once, as ever";
    write_text(*file, "new");
    EXPECT_TRUE(file->close()) << c.what;
    EXPECT_EQ(files.files[files.resolve("t.csv")], "new") << c.what;
  }
}

}  // namespace
}  // namespace cardcsv
