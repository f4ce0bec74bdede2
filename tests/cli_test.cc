// The program as a user runs it: arguments in, console and files out, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "process.h"

namespace cardcsv {
namespace {

// Gives each test a temporary directory in which it writes the input, runs the real binary and
// reads the table back. GoogleTest builds a new fixture object per test, so files do not leak
// between tests.
class CliTest : public ::testing::Test {
 protected:
  // Puts the program name in front as argv[0], which the usage screen prints back, and runs in
  // dir, so that relative names such as cards.vcf are found there.
  ProcessResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "cardcsv");
    return run_process(CARDCSV_BINARY, arguments, dir.path());
  }

  ScopedTempDir dir;
};

// The name stands twice, as a heading and in the usage line, because the program shows the name it
// was started under.
std::string usage_screen(const std::string& name) {
  return "\r\n" + name +
         "\r\n"
         "\r\n"
         "Version: 1.2\r\n"
         "cardcsv, a vCard to CSV converter\r\n"
         "\r\n"
         "Usage:\r\n" +
         name +
         " -i INFILE [-o OUTFILE]\r\n"
         "\r\n"
         "     -i INFILE  - Specify input filename\r\n"
         "\r\n"
         "     -o OUTFILE - (Optional) Specify output filename\r\n"
         "                  If omitted, the output file is the name of\r\n"
         "                  the input file, plus .csv, ex:   INFILE.csv\r\n"
         "\r\n"
         "\r\n";
}

// The first card lacks NOTE; the second lacks N and repeats EMAIL:c. That gives an empty cell at
// the end of one row and at the start of the other, and one duplicate message.
const char kTwoCards[] =
    "BEGIN:VCARD\n"
    "VERSION:3.0\n"
    "N:Doe;Jane;;;\n"
    "FN:Jane Doe\n"
    "EMAIL:a\n"
    "EMAIL:b\n"
    "END:VCARD\n"
    "BEGIN:VCARD\n"
    "FN:Max\n"
    "NOTE:x\n"
    "EMAIL:c\n"
    "EMAIL:c\n"
    "END:VCARD\n";

// VERSION, BEGIN and END get no column. In these tables a comma follows a column unless its key is
// the last one found, so a header ends in a comma where END was found last; here NOTE comes after
// END and the header ends without one.
TEST_F(CliTest, ConvertsTheWorkedExample) {
  dir.write("cards.vcf", kTwoCards);
  const ProcessResult r = run({"-i", "cards.vcf", "-o", "out.csv"});
  EXPECT_EQ(r.status, 0) << r.command;
  EXPECT_EQ(r.out, "Duplicate value removed: [EMAIL] = [c]\r\n2 total written.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("out.csv"),
            "NAME,FULL_NAME,EMAIL,NOTE\r\n"
            "\"Doe;Jane;;;\",\"Jane Doe\",\"a\";\"b\",\r\n"
            ",\"Max\",\"c\",\"x\"\r\n");
}

// Without -o the output is the input name plus .csv. A leading + is dropped and the digits are
// grouped from the right: +15551234567 gives 1-555-123-4567, and 5551234567 gives 555-123-4567.
// The second card has no EMAIL, hence the empty cell before the final comma.
TEST_F(CliTest, DefaultOutputNameAndTelephoneRule) {
  dir.write(
      "cards.vcf",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane\r\nFN:Jane Doe\r\n"
      "TEL;TYPE=CELL:+15551234567\r\nEMAIL:jane@example.com\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nN:Roe;Rick\r\nFN:Rick Roe\r\nTEL;TYPE=CELL:5551234567\r\nEND:VCARD\r\n");
  const ProcessResult r = run({"-i", "cards.vcf"});
  EXPECT_EQ(r.status, 0) << r.command;
  EXPECT_EQ(r.out, "2 total written.\r\n");
  EXPECT_EQ(dir.read("cards.vcf.csv"),
            "NAME,FULL_NAME,TEL;TYPE=CELL,EMAIL,\r\n"
            "\"Doe;Jane\",\"Jane Doe\",\"1-555-123-4567\",\"jane@example.com\",\r\n"
            "\"Roe;Rick\",\"Rick Roe\",\"555-123-4567\",,\r\n");
}

// Telephone grouping goes by length, not by country: +4930123456 becomes 493-012-3456, and a
// leading space stands where the country digit would. Typed ADR values lose their empty parts and
// join the rest with a backslash and an n; one with nothing but empty parts adds no value. TEL and
// ADR without a type pass unchanged.
TEST_F(CliTest, ValuesAreNormalisedByKey) {
  dir.write("n.vcf",
            "BEGIN:VCARD\n"
            "TEL;TYPE=CELL:+15551234567\nTEL;TYPE=CELL:5551234567\n"
            "TEL;TYPE=HOME:555-123-4567\nTEL;TYPE=HOME:+4930123456\n"
            "TEL;TYPE=WORK: 5551234567\nTEL:+15551234567\n"
            "ADR;TYPE=HOME:;;1 Main St;Town;ST;12345;USA\nADR;TYPE=WORK:;;1 Main St;Town;;12345;\n"
            "ADR;TYPE=HOME:Somewhere\nADR;TYPE=HOME:;;;;;;\nADR:;;1 Main St;Town\n"
            "END:VCARD\n");
  const ProcessResult r = run({"-i", "n.vcf", "-o", "n.csv"});
  EXPECT_EQ(r.status, 0) << r.command;
  EXPECT_EQ(dir.read("n.csv"),
            "TEL;TYPE=CELL,TEL;TYPE=HOME,TEL;TYPE=WORK,TEL,ADR;TYPE=HOME,ADR;TYPE=WORK,ADR,\r\n"
            "\"1-555-123-4567\";\"555-123-4567\",\"555-123-4567\";\"493-012-3456\","
            "\" -555-123-4567\",\"+15551234567\",\"1 Main St\\nTown\\nST\\n12345\\nUSA\";"
            "\"Somewhere\",\"1 Main St\\nTown\\n12345\",\";;1 Main St;Town\",\r\n");
}

// In the nested case the first END:VCARD closes the outer card, so N:c falls outside and is
// dropped.
TEST_F(CliTest, CardsBecomeRows) {
  struct Case {
    const char* what;
    std::string input, table, out;
  } cases[] = {
      {"a card without END:VCARD at the end of the file", "BEGIN:VCARD\nN:a\n", "NAME\r\n\"a\"\r\n",
       "1 total written.\r\n"},
      {"lines outside cards are skipped", "N:x\nBEGIN:VCARD\nN:a\nEND:VCARD\nN:y\n",
       "NAME,\r\n\"a\",\r\n", "1 total written.\r\n"},
      {"a nested BEGIN:VCARD belongs to the outer card",
       "BEGIN:VCARD\nN:a\nBEGIN:VCARD\nN:b\nEND:VCARD\nN:c\nEND:VCARD\n",
       "NAME,\r\n\"a\";\"b\",\r\n", "1 total written.\r\n"},
      // The marker lines are property lines of the first pass too: "  BEGIN" and " END" show.
      {"markers in lower case and with spaces", "  begin:vcard \nN:a\n end:VCARD  \n",
       "  BEGIN,NAME, END\r\n,\"a\",\r\n", "1 total written.\r\n"},
      {"a tab after END:VCARD makes it a property line",
       "BEGIN:VCARD\nN:a\nEND:VCARD\t\nN:b\nEND:VCARD\n", "NAME,\r\n\"a\";\"b\",\r\n",
       "1 total written.\r\n"},
      {"empty values leave their cells empty", "BEGIN:VCARD\nN:\nNOTE:\nEND:VCARD\n",
       "NAME,NOTE,\r\n,,\r\n", "1 total written.\r\n"},
      {"a key with a leading space has its own column",
       "BEGIN:VCARD\nNOTE:x\n  NOTE:y\n :folded\n folded, no colon\nEND:VCARD\n",
       "NOTE,  NOTE, ,\r\n\"x\",\"y\",\"folded\",\r\n", "1 total written.\r\n"},
      {"values keep every colon and have their quotes doubled",
       "BEGIN:VCARD\nX-A:b:c\nNOTE:say \"hi\", then; go\nEND:VCARD\n",
       "X-A,NOTE,\r\n\"b:c\",\"say \"\"hi\"\", then; go\",\r\n", "1 total written.\r\n"},
      {"the same value under two keys is no duplicate",
       "BEGIN:VCARD\nTEL;TYPE=CELL:1\nTEL;TYPE=HOME:1\nEND:VCARD\n",
       "TEL;TYPE=CELL,TEL;TYPE=HOME,\r\n\"1\",\"1\",\r\n", "1 total written.\r\n"},
      {"a duplicate is reported with the key as upper-cased",
       "BEGIN:VCARD\nemail:c\nEMAIL:c\nEND:VCARD\nBEGIN:VCARD\nEMAIL:c\nEND:VCARD\n",
       "EMAIL,\r\n\"c\",\r\n\"c\",\r\n",
       "Duplicate value removed: [EMAIL] = [c]\r\n2 total written.\r\n"},
  };
  for (const Case& c : cases) {
    dir.write("in.vcf", c.input);
    const ProcessResult r = run({"-i", "in.vcf", "-o", "out.csv"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(dir.read("out.csv"), c.table) << c.what;
  }
}

TEST_F(CliTest, ProgressLineAfterEveryTenthRow) {
  const std::string card = "BEGIN:VCARD\r\nEND:VCARD\r\n";
  std::string nine;
  for (int i = 0; i < 9; ++i)
    nine += card;
  dir.write("9.vcf", nine);
  EXPECT_EQ(run({"-i", "9.vcf"}).out, "9 total written.\r\n");
  std::string thirty = nine;
  for (int i = 9; i < 30; ++i)
    thirty += card;
  dir.write("30.vcf", thirty);
  EXPECT_EQ(run({"-i", "30.vcf"}).out,
            "10 written.\r\n20 written.\r\n30 written.\r\n30 total written.\r\n");
  dir.write("0.vcf", "no cards here\n");
  EXPECT_EQ(run({"-i", "0.vcf"}).out, "0 total written.\r\n");
}

// Takes the single-threaded run as the reference: its messages and table are checked against
// counts kept while the input is built, then the runs on 2 and 7 threads must match it exactly.
TEST_F(CliTest, AnyNumberOfThreadsGivesTheSameTableAndMessages) {
  // About 6 MB: several stretches for each thread, with duplicates, a key that first shows late,
  // and long values that run across stretches.
  std::string cards;
  int count = 0;
  int duplicates = 0;
  for (; cards.size() < (6u << 20); ++count) {
    cards += "BEGIN:VCARD\r\nFN:Person " + std::to_string(count) + "\r\nEMAIL:a@x\r\n";
    cards += count % 3 == 0 ? "EMAIL:a@x\r\n" : "EMAIL:b@x\r\n";
    // Cards 0, 3, 6 and so on hold EMAIL:a@x twice, which gives one duplicate message per card;
    // the others hold two different values.
    duplicates += count % 3 == 0;
    // These long values, in cards 7, 507, 1007 and so on, make up most of the input, yet PHOTO
    // gets no column in the header checked below.
    if (count % 500 == 7) cards += "PHOTO;ENCODING=b:" + std::string(200000, 'Q') + "\r\n";
    if (count == 9000) cards += "X-LATE:1\r\n";
    cards += "END:VCARD\r\n";
  }
  // Card 9000 carries the late key, so the size limit must not be reached before it is built.
  ASSERT_GT(count, 9000);
  dir.write("many.vcf", cards);
  const ProcessResult one = run({"-i", "many.vcf", "-o", "one.csv", "--threads=1"});
  ASSERT_EQ(one.status, 0);
  EXPECT_TRUE(one.out.ends_with("\r\n" + std::to_string(count) + " total written.\r\n"));
  size_t reported = 0;
  for (size_t at = one.out.find("Duplicate value removed: [EMAIL] = [a@x]\r\n");
       at != std::string::npos; at = one.out.find("Duplicate value removed", at + 1)) {
    ++reported;
  }
  EXPECT_EQ(reported, static_cast<size_t>(duplicates));
  const std::string table = dir.read("one.csv");
  EXPECT_EQ(table.substr(0, table.find("\r\n")), "FULL_NAME,EMAIL,X-LATE");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), count + 1);
  for (const char* threads : {"--threads=2", "--threads=7"}) {
    const ProcessResult many = run({"-i", "many.vcf", "-o", "many.csv", threads});
    EXPECT_EQ(many.status, 0) << threads;
    EXPECT_EQ(many.out, one.out) << threads;
    EXPECT_TRUE(dir.read("many.csv") == table) << threads;
  }
}

// The status tells the two uses apart: 0 when help was asked for, 2 when the input name is missing
// or the arguments are malformed. A help sign wins even where a value is expected, as in -o /?.
TEST_F(CliTest, UsageScreenGoesToStandardErrorOnly) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 2},
      {{"-o", "out.csv"}, 2},
      {{"-i", "-o", "x.csv"}, 2},
      {{"-i"}, 2},
      {{"", "-i", "a.vcf"}, 2},
      {{"-o", "/?"}, 0},
      {{"-i", "a.vcf", "-?"}, 0},
      {{"?"}, 0},
      {{"/?"}, 0},
  };
  dir.write("a.vcf", kTwoCards);
  for (const Case& c : cases) {
    const ProcessResult r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.command;
    EXPECT_EQ(r.err, usage_screen("cardcsv")) << r.command;
    EXPECT_EQ(r.out, "") << r.command;
  }
  EXPECT_FALSE(dir.exists("a.vcf.csv")) << "the usage screen reads and writes nothing";
  // Called directly, since run() would put cardcsv in front and conv would no longer be argv[0].
  const ProcessResult named = run_process(CARDCSV_BINARY, {"conv"}, dir.path());
  EXPECT_EQ(named.err, usage_screen("conv"));
}

TEST_F(CliTest, VersionAndInvalidCapacities) {
  ProcessResult r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "cardcsv 1.2\r\n");
  dir.write("a.vcf", kTwoCards);
  r = run({"-i", "a.vcf", "--max-tags=0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Invalid value for --max-tags: [0]\r\n");
  EXPECT_FALSE(dir.exists("a.vcf.csv"));
}

// Thirty X- keys and BEGIN make 31, which fit; END is the 32nd and does not. The message shows one
// less than the limit, so 30 stands for a limit of 31. Keys are counted before the output is
// opened, so the existing file keeps its content.
TEST_F(CliTest, ThirtySecondKeyEndsTheRunAndTouchesNoOutput) {
  std::string keys = "BEGIN:VCARD\n";
  for (int i = 0; i < 30; ++i)
    keys += "X-" + std::to_string(i) + ":v\n";
  dir.write("31.vcf", keys);  // 31 keys with BEGIN
  dir.write("32.vcf", keys + "END:VCARD\n");
  dir.write("32.vcf.csv", "precious");

  ProcessResult r = run({"-i", "31.vcf"});
  EXPECT_EQ(r.status, 0) << r.command;
  EXPECT_EQ(r.out, "1 total written.\r\n");

  r = run({"-i", "32.vcf"});
  EXPECT_EQ(r.status, 1) << r.command;
  EXPECT_EQ(r.out, "Exceeded 30 Tags.\r\n");
  EXPECT_EQ(dir.read("32.vcf.csv"), "precious");
}

// Four keys fit --max-tags=4; with 3, the fourth ends the run and the message shows 3 - 1 = 2. Two
// EMAIL values fit --max-values=2; with 1, the message shows 0. One million is accepted and
// 1000001 refused.
TEST_F(CliTest, RaisedAndLoweredCapacitiesHoldAtTheLimitAndEndOnePast) {
  // BEGIN, N, EMAIL, END: four keys; two EMAIL values in the card.
  dir.write("c.vcf", "BEGIN:VCARD\nN:a\nEMAIL:x\nEMAIL:y\nEND:VCARD\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string out;
  } cases[] = {
      {{"--max-tags=4"}, 0, "1 total written.\r\n"},
      {{"--max-tags=3"}, 1, "Exceeded 2 Tags.\r\n"},
      {{"--max-values=2"}, 0, "1 total written.\r\n"},
      {{"--max-values=1"}, 1, "Not enough entries per tag: 0\r\n"},
      {{"--max-tags=1000000", "--max-values=1000000"}, 0, "1 total written.\r\n"},
      {{"--max-values=1000001"}, 2, "Invalid value for --max-values: [1000001]\r\n"},
      {{"--max-tags=-1"}, 2, "Invalid value for --max-tags: [-1]\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-i", "c.vcf", "-o", "c.csv"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Clears the table of the case before, which would otherwise satisfy the check below if this
    // run wrote nothing.
    std::filesystem::remove(dir / "c.csv");
    const ProcessResult r = run(arguments);
    EXPECT_EQ(r.status, c.status) << r.command;
    EXPECT_EQ(r.out, c.out) << r.command;
    if (c.status == 0) {
      EXPECT_EQ(dir.read("c.csv"), "NAME,EMAIL,\r\n\"a\",\"x\";\"y\",\r\n") << r.command;
    }
  }
  // With one slot, the second value ends the run before the card's row is written.
  EXPECT_EQ(run({"-i", "c.vcf", "-o", "c.csv", "--max-values=1"}).status, 1);
  // The header is written once the keys are known, so it is there although no row followed.
  EXPECT_EQ(dir.read("c.csv"), "NAME,EMAIL,\r\n");
}

// Twelve EMAIL values are one more than the default limit of 11, which the message shows as 10. A
// first pass has already collected the keys of the whole file, so EMAIL has a column although the
// kept row comes from an earlier card.
TEST_F(CliTest, FatalErrorInTheCardPassKeepsEarlierRows) {
  std::string cards = "BEGIN:VCARD\nN:kept\nEND:VCARD\nBEGIN:VCARD\n";
  for (int i = 0; i < 12; ++i)
    cards += "EMAIL:" + std::to_string(i) + "\n";
  dir.write("c.vcf", cards + "END:VCARD\n");
  dir.write("out.csv", "old content that must go");
  const ProcessResult r = run({"-i", "c.vcf", "-o", "out.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Not enough entries per tag: 10\r\n");
  EXPECT_EQ(dir.read("out.csv"), "NAME,EMAIL\r\n\"kept\",\r\n");
}

// On Linux a directory can be opened for reading, so the program has to find out by other means
// that folder is no input file.
TEST_F(CliTest, InputProblemsAreReportedBeforeAnyOutputExists) {
  ::mkdir((dir / "folder").c_str(), 0755);
  ProcessResult r = run({"-i", "missing.vcf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can't open input file: [missing.vcf]\r\n");
  EXPECT_FALSE(dir.exists("missing.vcf.csv"));

  r = run({"-i", "folder"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can't open input file: [folder]\r\n");
  EXPECT_FALSE(dir.exists("folder.csv"));
}

TEST_F(CliTest, OutputProblems) {
  dir.write("a.vcf", kTwoCards);
  ProcessResult r = run({"-i", "a.vcf", "-o", "no/such/dir/out.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can't create output file: [no/such/dir/out.csv]\r\n");

  // Writes to /dev/full fail as on a full disk; the link gives the device an ordinary name.
  ASSERT_EQ(::symlink("/dev/full", (dir / "full.csv").c_str()), 0);
  r = run({"-i", "a.vcf", "-o", "full.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Duplicate value removed: [EMAIL] = [c]\r\nCan't write output file: [full.csv]\r\n")
      << "no total line after a failed write";
}

// Opening the output for writing would empty the input, so the check has to come first. It must
// recognise the file itself, not its name: another spelling, a symbolic link and a hard link lead
// to the same data.
TEST_F(CliTest, OutputThatIsTheInputIsRefusedAndTheInputKept) {
  dir.write("a.vcf", kTwoCards);
  ASSERT_EQ(::symlink("a.vcf", (dir / "link.csv").c_str()), 0);
  ASSERT_EQ(::link((dir / "a.vcf").c_str(), (dir / "hard.csv").c_str()), 0);
  for (const char* output : {"a.vcf", "./a.vcf", "link.csv", "hard.csv"}) {
    const ProcessResult r = run({"-i", "a.vcf", "-o", output});
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_EQ(r.out, std::string("Output file is the input file: [") + output + "]\r\n");
    EXPECT_EQ(dir.read("a.vcf"), kTwoCards);
  }
}

TEST_F(CliTest, ByteOrderMarkIsSkipped) {
  // The literal is split after the mark because a hex escape takes as many hex digits as follow,
  // and BE of BEGIN would join it.
  dir.write("bom.vcf",
            "\xEF\xBB\xBF"
            "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
  const ProcessResult r = run({"-i", "bom.vcf", "-o", "bom.csv"});
  EXPECT_EQ(r.out, "1 total written.\r\n");
  EXPECT_EQ(dir.read("bom.csv"), "FULL_NAME,\r\n\"A\",\r\n");
}

// The repeated NOTE makes the value appear in a duplicate message. On a terminal its two control
// bytes print as \x1B and \x07, so the value does not steer the display; in a pipe the bytes pass
// unchanged.
TEST_F(CliTest, ControlBytesFromTheInputAreShownEscapedOnATerminalOnly) {
  dir.write("esc.vcf", "BEGIN:VCARD\nNOTE:\x1B[2J\a\nNOTE:\x1B[2J\a\nEND:VCARD\n");
  const std::string shown =
      run_on_terminal(CARDCSV_BINARY, {"cardcsv", "-i", "esc.vcf", "-o", "a.csv"}, dir.path());
  EXPECT_NE(shown.find("Duplicate value removed: [NOTE] = [\\x1B[2J\\x07]"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('\x1B'), std::string::npos);
  const ProcessResult piped = run({"-i", "esc.vcf", "-o", "b.csv"});
  EXPECT_EQ(piped.out, "Duplicate value removed: [NOTE] = [\x1B[2J\a]\r\n1 total written.\r\n");
}

// A leading slash does not make an option of a value: -i takes an absolute path, while /i works
// like -i. With -o - the table takes standard output and the messages move to standard error. The
// unknown -x and -Q are ignored, but a long name behind a single dash is refused with a
// suggestion.
TEST_F(CliTest, AbsolutePathsStandardOutputAndOptionsOneDashShort) {
  dir.write("a.vcf", kTwoCards);
  const std::string table =
      "NAME,FULL_NAME,EMAIL,NOTE\r\n\"Doe;Jane;;;\",\"Jane Doe\",\"a\";\"b\",\r\n"
      ",\"Max\",\"c\",\"x\"\r\n";
  const std::string messages = "Duplicate value removed: [EMAIL] = [c]\r\n2 total written.\r\n";
  const std::string at = dir.path().string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
    std::string file;  // where the table lands, if anywhere
  } cases[] = {
      {{"-i", at + "/a.vcf", "-o", at + "/x.csv"}, 0, messages, "", "x.csv"},
      {{"-i", "a.vcf", "-o", at + "/y.csv"}, 0, messages, "", "y.csv"},
      {{"/i", at + "/a.vcf"}, 0, messages, "", "a.vcf.csv"},
      {{"a.vcf", "-o", "-"}, 0, table, messages, ""},
      {{"-o", "-", "a.vcf"}, 0, table, messages, ""},
      {{"-decode", "a.vcf"},
       2,
       "",
       "cardcsv: unknown option '-decode'\r\nDid you mean '--decode'?\r\n",
       ""},
      {{"-i", "a.vcf", "-format=rfc4180"},
       2,
       "",
       "cardcsv: unknown option '-format=rfc4180'\r\nDid you mean '--format=rfc4180'?\r\n",
       ""},
      {{"-x", "a.vcf", "-Q"}, 0, messages, "", "a.vcf.csv"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"x.csv", "y.csv", "a.vcf.csv"})
      std::filesystem::remove(dir / name);
    const ProcessResult r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.command;
    EXPECT_EQ(r.out, c.out) << r.command;
    EXPECT_EQ(r.err, c.err) << r.command;
    if (!c.file.empty()) {
      EXPECT_EQ(dir.read(c.file), table) << r.command;
    }
    // The default output name is used when no -o is given, and a refused command line leaves no
    // table.
    EXPECT_EQ(dir.exists("a.vcf.csv"), c.file == "a.vcf.csv") << r.command;
  }
}

TEST_F(CliTest, LongOptionsTakeAbsoluteNames) {
  dir.write("a.vcf", kTwoCards);
  const std::string input = (dir / "a.vcf").string();
  const std::string output = (dir / "abs.csv").string();
  const ProcessResult r = run({"--input=" + input, "--output=" + output});
  EXPECT_EQ(r.status, 0) << r.command;
  EXPECT_EQ(dir.read("abs.csv").substr(0, 27), "NAME,FULL_NAME,EMAIL,NOTE\r\n");
}

}  // namespace
}  // namespace cardcsv
