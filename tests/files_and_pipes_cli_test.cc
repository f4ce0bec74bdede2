// The command line of files, pipes and help, as a user runs it: the real binary in a fresh
// directory, its tables read back and compared with what the classic "-i" form writes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/command_line.h"
#include "process.h"

namespace cardcsv {
namespace {

// Starts the built binary as a child process in a temporary directory and checks its exit status,
// its two output streams and the tables it leaves. SetUp first converts these cards with -i and -o
// and keeps the table and messages, which later tests use as the reference for other ways of
// naming input and output. run() passes arguments directly, while shell() goes through bash for
// pipes and redirections. The last test starts no process: it compares the option table with the
// man page, the README and the completion file. The repeated EMAIL is there so that the reference
// messages include a warning.
const char kCards[] =
    "BEGIN:VCARD\r\nN:Doe;Jane\r\nTEL;TYPE=CELL:+15551234567\r\nEMAIL:j@x.org\r\n"
    "EMAIL:j@x.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nN:Roe;Rick\r\nNOTE:a, b\r\nEND:VCARD\r\n";

// Every card with a key of its own, so that no default capacity holds them all.
std::string many_keys(int keys) {
  std::string cards = "BEGIN:VCARD\nN:x\n";
  for (int i = 0; i < keys; ++i)
    cards += "X-K" + std::to_string(i) + ":v\n";
  return cards + "END:VCARD\n";
}

// Card 0 takes 93 bytes and a card with a six-digit number 98, so 300000 of them make about 29 MB.
// The names differ, so no two rows are alike.
std::string cards_of(int count) {
  std::string cards;
  for (int i = 0; i < count; ++i)
    cards +=
        "BEGIN:VCARD\nN:n" + std::to_string(i) + "\nNOTE:" + std::string(60, 'x') + "\nEND:VCARD\n";
  return cards;
}

class FilesAndPipesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("c.vcf", kCards);
    const ProcessResult classic = run({"-i", "c.vcf", "-o", "classic.csv"});
    // A fatal failure in SetUp skips the test body, so no test compares against an empty
    // reference.
    ASSERT_EQ(classic.status, 0) << classic.out;
    table = dir.read("classic.csv");
    messages = classic.out;
  }

  // Takes the arguments by value because it puts the program name in front of them as argv[0].
  ProcessResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "cardcsv");
    return run_process(CARDCSV_BINARY, arguments, dir.path());
  }

  // A bash command line in the test's directory; $CARDCSV is the binary.
  ProcessResult shell(const std::string& command) {
    // Bash rather than sh, since the commands use <(...) and PIPESTATUS. The path is in single
    // quotes, so spaces in it do no harm.
    return run_process("/bin/bash", {"bash", "-c", "CARDCSV='" CARDCSV_BINARY "'; " + command},
                       dir.path());
  }

  ScopedTempDir dir;
  std::string table;     // the classic run's table
  std::string messages;  // and what it printed
};

TEST_F(FilesAndPipesCliTest, AFileArgumentConvertsAsTheInputOptionDoes) {
  const ProcessResult relative = run({"c.vcf"});
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(relative.out, messages);
  EXPECT_EQ(dir.read("c.vcf.csv"), table);

  // A second directory, so that a table written beside the input cannot be mistaken for the one
  // already made in dir.
  ScopedTempDir elsewhere;
  elsewhere.write("c.vcf", kCards);
  const ProcessResult absolute = run({(elsewhere / "c.vcf").string()});
  EXPECT_EQ(absolute.status, 0) << absolute.out;
  EXPECT_EQ(elsewhere.read("c.vcf.csv"), table) << "an absolute path is taken as it is";
}

TEST_F(FilesAndPipesCliTest, StandardStreamsCarryTheSameTableAndMessagesGoToStandardError) {
  struct Case {
    std::string command;
  } cases[] = {
      {"cat c.vcf | \"$CARDCSV\" -"},
      {"\"$CARDCSV\" --input=- < c.vcf"},
      {"\"$CARDCSV\" c.vcf --output=-"},
      {"\"$CARDCSV\" -i c.vcf --output=-"},
      // A pipe by name is read once, into a spool, whenever its writer comes.
      {"\"$CARDCSV\" <(cat c.vcf) --output=-"},
      {"mkfifo p; { sleep 0.2; cat c.vcf > p; } & \"$CARDCSV\" -i p --output=-; wait; rm p"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = shell(c.command);
    EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
    EXPECT_EQ(r.out, table) << c.command;
    EXPECT_EQ(r.err, messages) << c.command;
  }
  // "-" must mean the stream; taken as a file name it would have led to a table of this name.
  EXPECT_FALSE(dir.exists("-.csv"));

  // A stream larger than the memory spool goes on into a temporary file, read the same way.
  dir.write("big.vcf", cards_of(300000));
  // Runs first because it writes big.vcf.csv, which the piped run is compared with.
  const ProcessResult file = run({"big.vcf", "-q"});
  const ProcessResult piped = shell("cat big.vcf | \"$CARDCSV\" - -q | cmp - big.vcf.csv");
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(piped.status, 0) << piped.out << piped.err;
  // The pipeline's status is that of cmp, so the total on standard error is what shows that the
  // converter itself came to its end.
  EXPECT_EQ(piped.err, "300000 total written.\r\n");
}

TEST_F(FilesAndPipesCliTest, AClosedPipeEndsTheRunQuietly) {
  // The table must be far larger than a pipe holds, so that the program is still writing when head
  // exits after one line.
  dir.write("big.vcf", cards_of(200000));
  const ProcessResult r =
      shell("\"$CARDCSV\" big.vcf --output=- | head -1; echo \"status ${PIPESTATUS[0]}\"");
  // PIPESTATUS[0] is the converter's own status, as the pipeline reports head's. A process killed
  // by SIGPIPE would show 141 (128 + 13); the 1 shows that the failed write was handled. The comma
  // after NOTE belongs to the hidden END column.
  EXPECT_EQ(r.out, "NAME,NOTE,\r\nstatus 1\n");
  EXPECT_EQ(r.err, "") << "no message about the write that failed, no crash";
}

TEST_F(FilesAndPipesCliTest, SeveralFilesEachIntoItsOwnTableUpToTheFirstFailure) {
  dir.write("d.vcf", "BEGIN:VCARD\nFN:Dee\nEND:VCARD\n");
  const ProcessResult both = run({"c.vcf", "d.vcf"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, messages + "1 total written.\r\n");
  EXPECT_EQ(dir.read("c.vcf.csv"), table);
  EXPECT_EQ(dir.read("d.vcf.csv"), "FULL_NAME,\r\n\"Dee\",\r\n");

  const ProcessResult stopped = run({"d.vcf", "missing.vcf", "c.vcf", "-q"});
  EXPECT_EQ(stopped.status, 1);
  // The one total is that of d.vcf; had the run gone on to c.vcf, a second would follow the error.
  EXPECT_EQ(stopped.out, "1 total written.\r\nCan't open input file: [missing.vcf]\r\n");
  EXPECT_FALSE(dir.exists("missing.vcf.csv"));
  EXPECT_EQ(dir.read("c.vcf.csv"), table) << "the files after the failure are left alone";
}

TEST_F(FilesAndPipesCliTest, SeveralFilesIntoOneTable) {
  dir.write("d.vcf", "BEGIN:VCARD\nFN:Dee\nNOTE:n\nEND:VCARD\n");
  const ProcessResult r = run({"c.vcf", "d.vcf", "-o", "all.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Duplicate value removed: [EMAIL] = [j@x.org]\r\n3 total written.\r\n");
  // Columns follow the order in which keys first occur across the files. END is first met in
  // c.vcf, before NOTE and FN, so it is not the last key and leaves no trailing comma, unlike in
  // the table of d.vcf alone.
  EXPECT_EQ(dir.read("all.csv"),
            "NAME,TEL;TYPE=CELL,EMAIL,NOTE,FULL_NAME\r\n"
            "\"Doe;Jane\",\"1-555-123-4567\",\"j@x.org\",,\r\n"
            "\"Roe;Rick\",,,\"a, b\",\r\n"
            ",,,\"n\",\"Dee\"\r\n");

  // Standard input is one of the files like any other.
  const ProcessResult mixed = shell("\"$CARDCSV\" c.vcf - -o mixed.csv < d.vcf");
  // The stream stands second, where d.vcf stood, so keys are met in the same order and the tables
  // can match byte for byte.
  EXPECT_EQ(mixed.status, 0) << mixed.out;
  EXPECT_EQ(dir.read("mixed.csv"), dir.read("all.csv"));
}

TEST_F(FilesAndPipesCliTest, HelpNamesEveryOptionTheProgramTakes) {
  for (const char* word : {"--help", "-h"}) {
    // The file comes before the help option, so help has to win over work already named on the
    // command line.
    const ProcessResult r = run({"c.vcf", word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.err, "") << word;
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the usage line.
    EXPECT_EQ(r.out.rfind("Usage: cardcsv [OPTION]... FILE...\r\n", 0), 0u) << word;
    for (const OptionInfo& option : long_options()) {
      const std::string shown =
          std::string(option.name) + (option.value.empty() ? "" : "=" + std::string(option.value));
      // The spaces on both sides keep an option from being found inside a longer one that starts
      // with the same letters.
      EXPECT_NE(r.out.find(" " + shown + " "), std::string::npos) << shown;
      if (!option.alias.empty()) {
        EXPECT_NE(r.out.find("  " + std::string(option.alias) + ", " + shown), std::string::npos);
      }
    }
    EXPECT_FALSE(dir.exists("c.vcf.csv")) << "help converts nothing";
  }
}

TEST_F(FilesAndPipesCliTest, AnUnknownLongOptionIsAnError) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"c.vcf", "--colour"}, {"-i", "c.vcf", "--colour"}}) {
    const ProcessResult r = run(words);
    // Status 2 marks a wrong command line, apart from the 1 of a conversion that fails.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "cardcsv: unknown option '--colour'\r\nTry 'cardcsv --help' for the options.\r\n");
  }
  EXPECT_FALSE(dir.exists("c.vcf.csv"));
}

TEST_F(FilesAndPipesCliTest, QuietKeepsTheTotalAndTheWarnings) {
  // 25 cards and the 2 of kCards make 27. Progress appears after each tenth card, and the
  // duplicate sits in card 26, so its warning comes after "20 written."
  dir.write("many.vcf", cards_of(25) + kCards);
  EXPECT_EQ(run({"many.vcf"}).out,
            "10 written.\r\n20 written.\r\n"
            "Duplicate value removed: [EMAIL] = [j@x.org]\r\n27 total written.\r\n");
  for (const char* word : {"-q", "--quiet"}) {
    EXPECT_EQ(run({"many.vcf", word}).out,
              "Duplicate value removed: [EMAIL] = [j@x.org]\r\n27 total written.\r\n");
  }
}

TEST_F(FilesAndPipesCliTest, CapacityHintsOnATerminalOnly) {
  // BEGIN, N, 40 keys of the form X-K and END make the 43 distinct keys that the hint names.
  dir.write("keys.vcf", many_keys(40));
  std::string values = "BEGIN:VCARD\n";
  for (int i = 0; i < 14; ++i)
    values += "NOTE:" + std::to_string(i) + "\n";
  dir.write("values.vcf", values + "END:VCARD\n");

  // The terminal shows each line end as CR CR LF: the program's CR LF, its LF made CR LF.
  EXPECT_EQ(run_on_terminal(CARDCSV_BINARY, {"cardcsv", "keys.vcf"}, dir.path(), true),
            "The input holds 43 distinct keys: --max-tags=43 converts it.\r\r\n");
  EXPECT_EQ(run_on_terminal(CARDCSV_BINARY, {"cardcsv", "values.vcf"}, dir.path(), true),
            "A card holds 14 distinct values under one key: --max-values=14 converts it.\r\r\n");
  // Runs with exactly the hinted figures, so a hint that is one too low would fail here.
  EXPECT_EQ(run({"keys.vcf", "--max-tags=43"}).status, 0) << "the hinted figure fits";
  EXPECT_EQ(run({"values.vcf", "--max-values=14"}).status, 0);

  // Same input, but the output is captured rather than shown on a terminal, so only the plain
  // message may appear.
  const ProcessResult script = run({"keys.vcf"});
  EXPECT_EQ(script.out, "Exceeded 30 Tags.\r\n");
  EXPECT_EQ(script.err, "") << "scripts see no change";
}

// The man page, the completion file and the README name every long option in the table.
TEST(OptionDocumentsTest, EveryDocumentNamesEveryOption) {
  auto unescaped = [](std::string text) {
    // Erasing the backslash moves the hyphen to position at, so searching again from there misses
    // nothing: "\-\-quiet" becomes "-\-quiet", then "--quiet".
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
      text.erase(at, 1);
    return text;
  };
  const std::string man = unescaped(read_file(CARDCSV_MAN_PAGE));
  const std::string readme = read_file(std::string(CARDCSV_SOURCE_DIR) + "/README.md");
  const std::string completion =
      read_file(std::string(CARDCSV_SOURCE_DIR) + "/doc/cardcsv.bash-completion");

  std::set<std::string> table_words;
  for (const OptionInfo& option : long_options()) {
    const std::string name(option.name);
    // Options that take a value are listed with a trailing "=" in the completion file, so the word
    // is built the same way here.
    table_words.insert(name + (option.value.empty() ? "" : "="));
    EXPECT_NE(man.find(name), std::string::npos) << "man page: " << name;
    EXPECT_NE(readme.find("`" + name), std::string::npos) << "README: " << name;
    if (!option.alias.empty()) {
      EXPECT_NE(man.find(std::string(option.alias)), std::string::npos) << option.alias;
      EXPECT_NE(readme.find("`" + std::string(option.alias)), std::string::npos) << option.alias;
    }
  }
  // The completion file's list is exactly the table's.
  const size_t start = completion.find("local options=\"");
  // Must be fatal: adding 15 to npos would wrap around to a small offset and read the list from
  // the wrong place.
  ASSERT_NE(start, std::string::npos);
  // 15 is the length of the text searched for, including its opening quote; the list runs from
  // there to the next quote.
  const size_t from = start + 15;
  std::istringstream listed(completion.substr(from, completion.find('"', from) - from));
  std::set<std::string> completion_words;
  for (std::string word; listed >> word;)
    completion_words.insert(word);
  // Equality of sets catches both an option missing from the completion file and one it lists that
  // the table lacks; order and repeats do not matter.
  EXPECT_EQ(completion_words, table_words);
}

}  // namespace
}  // namespace cardcsv
