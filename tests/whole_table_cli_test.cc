// A table appears whole or not at all: the real binary interrupted at any moment, several runs
// on one file at once, a write that fails, and targets that are links, devices and pipes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "process.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The sanitized builds run several times slower: they convert smaller files, and interrupt fewer
// runs, so that the suite stays quick in each build.
#ifdef CARDCSV_SANITIZED
constexpr size_t kSlowdown = 4;
#else
constexpr size_t kSlowdown = 1;
#endif

// About `bytes` of cards, each a little different, with a duplicate value now and then; `kind`
// varies the values, so that two kinds give two tables.
std::string many_cards(size_t bytes, int kind = 0) {
  std::string cards;
  for (int i = 0; cards.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;" + n + ";;;\r\nFN:Person " + n +
             "\r\nTEL;TYPE=CELL:+1555" + std::to_string(1000000 + i % 9000000) + "\r\nEMAIL:p" + n +
             "@example.org\r\n";
    if (i % 7 == 0) cards += "EMAIL:p" + n + "@example.org\r\n";
    cards +=
        "NOTE:" + std::string(20 + i % 90, static_cast<char>('a' + kind)) + "\r\nEND:VCARD\r\n";
  }
  return cards;
}

Names names_in(const fs::path& dir) {
  Names names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class WholeTableCliTest : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "cardcsv");
    return run_process(CARDCSV_BINARY, arguments, dir.path());
  }

  ScopedTempDir dir;
};

TEST_F(WholeTableCliTest, AnInterruptAtAnyMomentLeavesThePreviousTableOrTheWholeOne) {
  dir.write("big.vcf", many_cards((8 << 20) / kSlowdown));
  const std::string previous = "an earlier table\r\n";
  // Several threads, and one, each timed whole: the moments to interrupt are spread over that.
  struct Way {
    std::vector<std::string> words;
    std::chrono::duration<double> seconds{};
  } ways[] = {{{"cardcsv", "big.vcf", "-o", "t.csv"}},
              {{"cardcsv", "big.vcf", "-o", "t.csv", "--threads=1"}}};
  std::string whole;
  for (Way& way : ways) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_process(CARDCSV_BINARY, way.words, dir.path()).status, 0);
    way.seconds = std::chrono::steady_clock::now() - start;
    whole = dir.read("t.csv");
  }

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::mt19937 random(20);
  std::uniform_real_distribution<double> within(0, 1);
  constexpr int kRuns = kSlowdown > 1 ? 8 : 30;
  ScopedTempDir capture;
  const std::string out = (capture / "out").string();
  int kept_in_card_pass = 0, kept_before = 0;
  for (int i = 0; i < kRuns; ++i) {
    dir.write("t.csv", previous);
    const Way& way = ways[i % 2];
    // One moment in each kRuns-th part of a whole run, and a little past its end: both passes,
    // the moments between them and the rename.
    const auto delay = way.seconds * ((i + within(random)) * 1.1 / kRuns);
    const int signal = signals[i % 3];
    StartedProcess process(CARDCSV_BINARY, way.words, dir.path(), -1, out);
    std::this_thread::sleep_for(delay);
    process.signal(signal);
    const int status = process.wait();
    const std::string table = dir.read("t.csv");
    const std::string shown = "run " + std::to_string(i) + ", signal " + std::to_string(signal);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
      EXPECT_TRUE(table == whole) << shown << ": a run that ended by itself leaves its table";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << shown;
      EXPECT_EQ(WTERMSIG(status), signal) << shown << ": ended by the signal it was sent";
      EXPECT_TRUE(table == previous || table == whole)
          << shown << ": a table of " << table.size() << " bytes";
    }
    // The card pass tells its rows as it goes; the first pass tells nothing.
    if (table == previous) {
      ++(read_file(out).find(" written.") != std::string::npos ? kept_in_card_pass : kept_before);
    }
    EXPECT_EQ(names_in(dir.path()), (Names{"big.vcf", "t.csv"})) << shown << ": no temporary";
  }
  EXPECT_GT(kept_before, 0) << "signals that came before the card pass";
  EXPECT_GT(kept_in_card_pass, 0) << "signals that came in the card pass";
  std::cerr << "KEPT " << kept_before << " " << kept_in_card_pass << " " << ways[0].seconds.count()
            << " " << ways[1].seconds.count() << "\n";
}

TEST_F(WholeTableCliTest, RunsOnOneFileAtOnceLeaveOneWholeTable) {
  // Four inputs with four tables, two runs of each, all into one file at once.
  std::vector<std::string> tables;
  for (int k = 0; k < 4; ++k) {
    const std::string input = "in" + std::to_string(k) + ".vcf";
    dir.write(input, many_cards((static_cast<size_t>(1 + k) << 20) / kSlowdown, k));
    ASSERT_EQ(run({input, "-o", "alone.csv", "-q"}).status, 0);
    tables.push_back(dir.read("alone.csv"));
    fs::remove(dir / "alone.csv");
  }
  dir.write("t.csv", "an earlier table\r\n");
  std::vector<std::unique_ptr<StartedProcess>> runs;
  for (int i = 0; i < 8; ++i) {
    const std::string input = "in" + std::to_string(i % 4) + ".vcf";
    runs.push_back(std::make_unique<StartedProcess>(
        CARDCSV_BINARY, std::vector<std::string>{"cardcsv", input, "-o", "t.csv", "-q"},
        dir.path()));
  }
  for (const std::unique_ptr<StartedProcess>& process : runs) {
    const int status = process->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string result = dir.read("t.csv");
  EXPECT_NE(std::find(tables.begin(), tables.end(), result), tables.end())
      << "one run's table, whole: " << result.size() << " bytes";
  EXPECT_EQ(names_in(dir.path()), (Names{"in0.vcf", "in1.vcf", "in2.vcf", "in3.vcf", "t.csv"}));
}

TEST_F(WholeTableCliTest, AWriteThatFailsLeavesThePreviousTable) {
  dir.write("big.vcf", many_cards((1 << 20) / kSlowdown));
  dir.write("t.csv", "an earlier table\r\n");
  // A limit on the size of a file fails the table's writes past 64 KiB, as a full disk does; the
  // signal that the limit sends is ignored by the run, as by this test, so the write fails.
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 65536;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProcessResult r = run({"big.vcf", "-o", "t.csv", "-q"});
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\r\nCan't write output file: [t.csv]\r\n")) << r.out;
  EXPECT_EQ(dir.read("t.csv"), "an earlier table\r\n");
  EXPECT_EQ(names_in(dir.path()), (Names{"big.vcf", "t.csv"}));
}

TEST_F(WholeTableCliTest, AnInterruptEndsARunThatWaitsForStandardInput) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // A hang-up that the run was started to ignore (nohup) stays ignored.
  std::signal(SIGHUP, SIG_IGN);
  StartedProcess process(CARDCSV_BINARY, {"cardcsv", "-"}, dir.path(), pipe_ends[0]);
  std::signal(SIGHUP, SIG_DFL);
  ::close(pipe_ends[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  process.signal(SIGHUP);
  EXPECT_EQ(process.wait(std::chrono::milliseconds(300)), -1) << "still waiting for its input";
  process.signal(SIGINT);
  const int status = process.wait(std::chrono::seconds(20));
  ::close(pipe_ends[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

const char kCards[] =
    "BEGIN:VCARD\r\nN:Doe;Jane\r\nEMAIL:a\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Roe\r\nEND:VCARD\r\n";

TEST_F(WholeTableCliTest, ALinkStaysALinkAndWhatIsNoFileIsWrittenDirectly) {
  dir.write("c.vcf", kCards);
  ASSERT_EQ(run({"c.vcf", "-o", "plain.csv"}).status, 0);
  const std::string table = dir.read("plain.csv");

  fs::create_directory(dir / "sub");
  dir.write("sub/real.csv", "old");
  fs::create_symlink("sub/real.csv", dir / "link.csv");
  EXPECT_EQ(run({"c.vcf", "-o", "link.csv"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(dir.read("sub/real.csv"), table);
  EXPECT_EQ(names_in(dir / "sub"), (Names{"real.csv"})) << "no temporary beside the link's file";

  fs::create_symlink("sub/new.csv", dir / "dangling.csv");
  EXPECT_EQ(run({"c.vcf", "-o", "dangling.csv"}).status, 0);
  EXPECT_EQ(dir.read("sub/new.csv"), table) << "a link that leads nowhere is written through";

  EXPECT_EQ(run({"c.vcf", "-o", "/dev/null"}).status, 0);
  struct stat info;
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "a device is written, never replaced";

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(dir / "fifo"); });
  const ProcessResult piped = run({"c.vcf", "-o", "fifo"});
  reader.join();
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(received, table);
  EXPECT_EQ(names_in(dir.path()),
            (Names{"c.vcf", "plain.csv", "sub", "link.csv", "dangling.csv", "fifo"}));
}

mode_t permissions_of(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(WholeTableCliTest, TheNewTableHasThePermissionsOfTheOldOneOrOfANewFile) {
  dir.write("c.vcf", kCards);
  const mode_t umask_before = ::umask(077);
  dir.write("old.csv", "old");
  ::chmod((dir / "old.csv").c_str(), 0644);
  const ProcessResult replaced = run({"c.vcf", "-o", "old.csv"});
  ::umask(027);
  const ProcessResult fresh = run({"c.vcf", "-o", "new.csv"});
  ::umask(umask_before);
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(permissions_of(dir / "old.csv"), 0644u) << "whatever the umask";
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(permissions_of(dir / "new.csv"), 0640u) << "what the umask leaves of 0666";
}

TEST_F(WholeTableCliTest, AFileItsUserCannotWriteIsRefusedAndAReadOnlyDirectoryWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir.write("c.vcf", kCards);
  ASSERT_EQ(run({"c.vcf", "-o", "plain.csv"}).status, 0);
  dir.write("locked.csv", "old");
  ::chmod((dir / "locked.csv").c_str(), 0444);
  ProcessResult r = run({"c.vcf", "-o", "locked.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can't create output file: [locked.csv]\r\n");
  EXPECT_EQ(dir.read("locked.csv"), "old");

  fs::create_directory(dir / "shut");
  dir.write("shut/t.csv", "old");
  ::chmod((dir / "shut").c_str(), 0555);
  r = run({"c.vcf", "-o", "shut/t.csv"});
  ::chmod((dir / "shut").c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("shut/t.csv"), dir.read("plain.csv")) << "written in place";
  EXPECT_EQ(names_in(dir / "shut"), (Names{"t.csv"}));
}

}  // namespace
}  // namespace cardcsv
