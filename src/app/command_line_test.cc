/*
 * Checks how parse_command_line turns words into a request, names, limits, table format and hints.
 * Most tests hold a table of rows, each with the words given and the fields expected; a loop sends
 * every row through parse, which supplies the program name, and compares the result. The words, or
 * the one that matters, go into the failure message, so a failing row can be found. The tests
 * share no data of their own, so a new row or test can go in without regard to order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

using Words = std::vector<std::string>;

// Puts a program name in front, because the scan starts at arguments[1]: without it the first word
// of each case would be skipped. The words come by value, so the insertion changes only this copy
// and a case can still print its own words.
CommandLine parse(Words words) {
  words.insert(words.begin(), "cardcsv");
  return parse_command_line(words);
}

// Covers the form with -i, /i or --input=. A name option without a usable word after it clears the
// name it had, which is why "-i a.vcf -i" ends as Usage and not with a.vcf. Just one pair of
// quotes comes off: ""x"" becomes "x", still quoted, and the default output is then "x".csv.
TEST(CommandLineTest, NamesAndUsage) {
  struct Case {
    Words words;
    Request request;
    std::string input, output;
  } cases[] = {
      {{}, Request::Usage, "", ""},
      {{"-i", "cards.vcf"}, Request::Convert, "cards.vcf", "cards.vcf.csv"},
      {{"/i", "cards.vcf", "/o", "out.csv"}, Request::Convert, "cards.vcf", "out.csv"},
      {{"-i", "cards.vcf", "-o", "out.csv"}, Request::Convert, "cards.vcf", "out.csv"},
      {{"-o", "out.csv"}, Request::Usage, "", "out.csv"},
      {{"-i", "-o", "out.csv"}, Request::Usage, "", "out.csv"},
      {{"-i"}, Request::Usage, "", ""},
      {{"-i", "/data/cards.vcf"}, Request::Convert, "/data/cards.vcf", "/data/cards.vcf.csv"},
      {{"-i", "a.vcf", "-i", "b.vcf"}, Request::Convert, "b.vcf", "b.vcf.csv"},
      {{"-i", "a.vcf", "-i"}, Request::Usage, "", ""},
      {{"-i", "a.vcf", "-i", "-x"}, Request::Usage, "", ""},
      {{"-o", "-i", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"-i", "\"cards.vcf\""}, Request::Convert, "cards.vcf", "cards.vcf.csv"},
      {{"-i", "\"\"x\"\""}, Request::Convert, "\"x\"", "\"x\".csv"},
      {{"-i", "a.vcf", "b.vcf", "c.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"", "-i", "a.vcf"}, Request::Usage, "", ""},
      {{"-i", "a.vcf", "", "-o", "x.csv"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"-I", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},  // without -i, a.vcf is a file
      {{"-O", "x", "-i", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"--input=/abs/a.vcf"}, Request::Convert, "/abs/a.vcf", "/abs/a.vcf.csv"},
      {{"--input=-dash.vcf", "--output=/tmp/o.csv"}, Request::Convert, "-dash.vcf", "/tmp/o.csv"},
      {{"--input=a.vcf", "-i", "b.vcf"}, Request::Convert, "b.vcf", "b.vcf.csv"},
      {{"-i", "b.vcf", "--input=a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"-i", "--input=a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"--input="}, Request::Usage, "", ""},
      {{"-i", "a.vcf", "--input="}, Request::Usage, "", ""},
      // An absolute path is a name; the words /i, /o and /? are options still.
      {{"-i", "a.vcf", "-o", "/abs/t.csv"}, Request::Convert, "a.vcf", "/abs/t.csv"},
      {{"/i", "\"/abs/a.vcf\""}, Request::Convert, "/abs/a.vcf", "/abs/a.vcf.csv"},
      {{"-i", "/i", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv"},
      {{"-i", "a.vcf", "-o", "/o", "x.csv"}, Request::Convert, "a.vcf", "x.csv"},
      {{"-i", "a.vcf", "-o", "-"}, Request::Convert, "a.vcf", "a.vcf.csv"},
  };
  for (const Case& c : cases) {
    const CommandLine command = parse(c.words);
    // Brackets around each word keep empty words visible and show where words end: the row with an
    // empty first word prints as [][-i][a.vcf].
    std::string shown;
    for (const auto& w : c.words)
      shown += "[" + w + "]";
    EXPECT_EQ(command.request, c.request) << shown;
    // Compared for Usage rows too, where it shows that the input name was left or made empty.
    EXPECT_EQ(command.options.input_name, c.input) << shown;
    // The output name counts only when there is something to convert, so the output given in a
    // Usage row is not compared.
    if (c.request == Request::Convert) {
      EXPECT_EQ(command.options.output_name, c.output) << shown;
    }
  }
}

// Each help word is tried in the middle of a complete command and alone. The request must be the
// same both times: help needs no input name, and having one does not turn it into a conversion.
TEST(CommandLineTest, HelpAndVersionWinWhateverElseIsGiven) {
  for (const char* help : {"?", "-?", "/?"}) {
    EXPECT_EQ(parse({"-i", "a.vcf", help, "-o", "x"}).request, Request::Help) << help;
    EXPECT_EQ(parse({help}).request, Request::Help) << help;
  }
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(parse({"-i", "a.vcf", help, "-o", "x"}).request, Request::FullHelp) << help;
    EXPECT_EQ(parse({help}).request, Request::FullHelp) << help;
  }
  EXPECT_EQ(parse({"-i", "a.vcf", "--version"}).request, Request::Version);
  // A help word after -i or -o is no file name, in either form.
  EXPECT_EQ(parse({"-o", "/?"}).request, Request::Help);
  EXPECT_EQ(parse({"a.vcf", "-o", "/?"}).request, Request::Help);
  EXPECT_EQ(parse({"-i", "/?"}).request, Request::Help);
  // Past an empty argument nothing is examined, help included.
  EXPECT_EQ(parse({"-i", "a.vcf", "", "-?"}).request, Request::Convert);
}

// The options count from 1 to 1000000, while the fields hold the highest index, one less:
// --max-tags=200 gives 199 and --max-values=1 gives 0. The defaults of 30 and 10 therefore mean 31
// tags and 11 values.
TEST(CommandLineTest, Capacities) {
  const CommandLine defaults = parse({"-i", "a"});
  EXPECT_EQ(defaults.options.max_tag_index, 30);
  EXPECT_EQ(defaults.options.max_slot_index, 10);

  const CommandLine raised = parse({"--max-tags=200", "-i", "a", "--max-values=1"});
  EXPECT_EQ(raised.request, Request::Convert);
  EXPECT_EQ(raised.options.max_tag_index, 199);
  EXPECT_EQ(raised.options.max_slot_index, 0);
  EXPECT_EQ(parse({"-i", "a", "--max-tags=1000000"}).options.max_tag_index, 999999);

  // The value must be plain digits and nothing else: a sign, a leading space or a trailing letter
  // is refused, as are both neighbours of the range, 0 and 1000001. The last value is too large
  // for 64 bits, so it must be refused and not wrap into the range.
  for (const char* bad : {"", "0", "1000001", "-3", "+3", "3x", " 3", "99999999999999999999"}) {
    const CommandLine command = parse({"-i", "a", std::string("--max-values=") + bad});
    EXPECT_EQ(command.request, Request::Invalid) << bad;
    // The message quotes the value as typed, in brackets, so that an empty value shows as [] and a
    // leading space can be seen.
    EXPECT_EQ(command.message, std::string("Invalid value for --max-values: [") + bad + "]");
  }
  EXPECT_EQ(parse({"--max-tags=x", "-i", "a"}).message, "Invalid value for --max-tags: [x]");
}

// A field of 0 means that no count was given; typing --threads=0 is an error and no way to ask for
// the default. The accepted range is 1 to 256, tested at both ends and one step beyond each.
TEST(CommandLineTest, Threads) {
  EXPECT_EQ(parse({"-i", "a"}).options.threads, 0u) << "as many as the machine offers";
  EXPECT_EQ(parse({"-i", "a", "--threads=1"}).options.threads, 1u);
  EXPECT_EQ(parse({"--threads=256", "-i", "a"}).options.threads, 256u);
  for (const char* bad : {"", "0", "257", "-1", "2x"}) {
    const CommandLine command = parse({"-i", "a", std::string("--threads=") + bad});
    EXPECT_EQ(command.request, Request::Invalid) << bad;
    EXPECT_EQ(command.message, std::string("Invalid value for --threads: [") + bad + "]");
  }
}

TEST(CommandLineTest, FileArguments) {
  // The field more holds the files after the first, in the order given, and one_table is true only
  // where several files meet an output name: "a.vcf b.vcf" makes two tables, "a.vcf b.vcf -o
  // t.csv" one. A single file with an output name leaves it false.
  struct Case {
    Words words;
    Request request;
    std::string input, output;
    Words more;
    bool one_table;
  } cases[] = {
      {{"a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv", {}, false},
      {{"/abs/a.vcf", "-q"}, Request::Convert, "/abs/a.vcf", "/abs/a.vcf.csv", {}, false},
      {{"a.vcf", "b.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv", {"b.vcf"}, false},
      {{"a.vcf", "b.vcf", "-o", "t.csv"}, Request::Convert, "a.vcf", "t.csv", {"b.vcf"}, true},
      {{"--output=t.csv", "a", "b", "c"}, Request::Convert, "a", "t.csv", {"b", "c"}, true},
      {{"-"}, Request::Convert, "-", "-", {}, false},
      {{"-", "--output=t.csv"}, Request::Convert, "-", "t.csv", {}, false},
      {{"a.vcf", "--output=-"}, Request::Convert, "a.vcf", "-", {}, false},
      // -o takes an absolute path here, but no name starting with "-"; a "-" after it is
      // standard output, and no standard input.
      {{"a.vcf", "-o", "/tmp/t.csv"}, Request::Convert, "a.vcf", "/tmp/t.csv", {}, false},
      {{"a.vcf", "-o", "-"}, Request::Convert, "a.vcf", "-", {}, false},
      {{"a.vcf", "-o", "-q"}, Request::Convert, "a.vcf", "a.vcf.csv", {}, false},
      {{"-x", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv", {}, false},
      {{"-o", "t.csv"}, Request::Usage, "", "", {}, false},
      // With -i, the classic rules: other words are no files.
      {{"b.vcf", "-i", "a.vcf"}, Request::Convert, "a.vcf", "a.vcf.csv", {}, false},
      {{"--input=-"}, Request::Convert, "-", "-", {}, false},
  };
  for (const Case& c : cases) {
    const CommandLine command = parse(c.words);
    const std::string shown = testing::PrintToString(c.words);
    EXPECT_EQ(command.request, c.request) << shown;
    EXPECT_EQ(command.options.input_name, c.input) << shown;
    // Without a conversion the output name, the further files and one_table are not compared; the
    // values in a Usage row are fillers.
    if (c.request != Request::Convert) continue;
    EXPECT_EQ(command.options.output_name, c.output) << shown;
    EXPECT_EQ(command.more_inputs, c.more) << shown;
    EXPECT_EQ(command.one_table, c.one_table) << shown;
  }
}

// --tsv and --excel are shorthands that fill in what was not chosen outright. --excel alone gives
// Rfc4180, a byte order mark and escaped values, but --format=classic keeps its kind beside it,
// and --escape-formulas=all stays All whether it comes before or after.
TEST(CommandLineTest, TableFormats) {
  struct Case {
    Words words;
    FormatKind kind;
    char delimiter;
    bool bom;
    FormulaEscape formulas;
  } cases[] = {
      {{"a"}, FormatKind::Classic, ',', false, FormulaEscape::None},
      {{"a", "--format=rfc4180"}, FormatKind::Rfc4180, ',', false, FormulaEscape::None},
      {{"a", "--format=columns", "--delimiter=tab"},
       FormatKind::Columns,
       '\t',
       false,
       FormulaEscape::None},
      {{"a", "--tsv"}, FormatKind::Rfc4180, '\t', false, FormulaEscape::None},
      {{"a", "--format=columns", "--tsv"}, FormatKind::Columns, '\t', false, FormulaEscape::None},
      {{"a", "--tsv", "--delimiter=|"}, FormatKind::Rfc4180, '|', false, FormulaEscape::None},
      {{"a", "--excel"}, FormatKind::Rfc4180, ',', true, FormulaEscape::Values},
      {{"a", "--excel", "--escape-formulas=all"},
       FormatKind::Rfc4180,
       ',',
       true,
       FormulaEscape::All},
      {{"a", "--escape-formulas=all", "--excel"},
       FormatKind::Rfc4180,
       ',',
       true,
       FormulaEscape::All},
      {{"a", "--bom", "--escape-formulas"}, FormatKind::Classic, ',', true, FormulaEscape::Values},
      {{"a", "--format=classic", "--excel"}, FormatKind::Classic, ',', true, FormulaEscape::Values},
  };
  for (const Case& c : cases) {
    const CommandLine command = parse(c.words);
    const std::string shown = c.words.back();
    // ASSERT ends the test here, since the format fields say nothing about a command that was
    // refused; the parser's message is printed to tell why.
    ASSERT_EQ(command.request, Request::Convert) << shown << command.message;
    EXPECT_EQ(command.options.format.kind, c.kind) << shown;
    EXPECT_EQ(command.options.format.delimiter, c.delimiter) << shown;
    EXPECT_EQ(command.options.format.bom, c.bom) << shown;
    EXPECT_EQ(command.options.format.formulas, c.formulas) << shown;
  }
  // The classic format cannot be combined with --tsv, unlike --excel, which the last row above
  // accepts with it.
  EXPECT_EQ(parse({"a", "--tsv", "--format=classic"}).request, Request::Invalid);

  // --columns splits its value at commas and drops empty pieces, so "N,,FN" gives two names.
  // --column takes its value whole, which lets TEL;TYPE=A,B keep its comma. Repeated options add
  // to one list in the order given, so NOTE comes last and replaces nothing.
  const CommandLine chosen = parse({"a", "--columns=N,,FN", "--column=TEL;TYPE=A,B",
                                    "--columns=NOTE", "--exclude=X-*,UID", "--list-columns"});
  EXPECT_EQ(chosen.options.choice.columns, (Words{"N", "FN", "TEL;TYPE=A,B", "NOTE"}));
  EXPECT_EQ(chosen.options.choice.excludes, (Words{"X-*", "UID"}));
  EXPECT_TRUE(chosen.options.list_columns);
}

TEST(CommandLineTest, LongOptions) {
  EXPECT_TRUE(parse({"a", "--decode"}).options.decode);
  const CommandLine photos = parse({"a", "--photos=my pics"});
  EXPECT_EQ(photos.options.photos_dir, "my pics");
  EXPECT_TRUE(photos.options.decode) << "--photos decodes";
  EXPECT_EQ(parse({"a", "--photos="}).message, "Invalid value for --photos: []");
  EXPECT_EQ(parse({"a", "--input-encoding=SHIFT_JIS"}).options.input_encoding, "SHIFT_JIS");
  EXPECT_EQ(parse({"a", "-q"}).options.progress, Progress::Quiet);
  EXPECT_EQ(parse({"a", "--quiet"}).options.progress, Progress::Quiet);
  EXPECT_EQ(parse({"a", "--progress"}).options.progress, Progress::Bar);
  EXPECT_EQ(parse({"a"}).options.progress, Progress::Lines);
  // A long option is spelled whole: a flag takes no value, an option with a value needs "=".
  for (const char* unknown :
       {"--colour", "--decode=yes", "--input", "--max-tags", "--quiet=1", "--", "--HELP"}) {
    // An input name is given with -i, the form in which stray words are otherwise ignored, so this
    // also shows that words starting with "--" are not.
    const CommandLine command = parse({"-i", "a", unknown});
    EXPECT_EQ(command.request, Request::Unknown) << unknown;
    EXPECT_EQ(command.message, "cardcsv: unknown option '" + std::string(unknown) + "'");
    // A hint is kept for the one-dash slip; even --HELP, which differs from an option only in
    // case, gets none.
    EXPECT_EQ(command.hint, "") << unknown;
  }
}

// The word counts as a slip when the part before any "=" is a long option's name less one dash,
// whether or not the value fits: "-format" is caught although --format needs a value. After -i
// such a word is not taken as the file name, so "-i -decode a.vcf" reports -decode.
TEST(CommandLineTest, ALongOptionOneDashShortIsAnError) {
  struct Case {
    Words words;
    std::string word;
  } cases[] = {
      {{"-decode", "a.vcf"}, "-decode"},       {{"a.vcf", "-format=rfc4180"}, "-format=rfc4180"},
      {{"a.vcf", "-format"}, "-format"},       {{"-i", "a.vcf", "-max-tags=50"}, "-max-tags=50"},
      {{"-i", "-decode", "a.vcf"}, "-decode"}, {{"-help"}, "-help"},
  };
  for (const Case& c : cases) {
    const CommandLine command = parse(c.words);
    EXPECT_EQ(command.request, Request::Unknown) << c.word;
    EXPECT_EQ(command.message, "cardcsv: unknown option '" + c.word + "'");
    // The hint puts one more dash before the whole word, value included: -max-tags=50 becomes
    // '--max-tags=50'.
    EXPECT_EQ(command.hint, "Did you mean '-" + c.word + "'?");
  }
  // Other single-dash words are ignored, as ever.
  for (const char* other : {"-x", "-Decode", "-decoder", "-colour=red"}) {
    // Near misses do not count: -Decode differs in case, -decoder is longer than the name, and
    // -colour matches no option. Both forms are tried, with a.vcf as a file argument and after -i.
    EXPECT_EQ(parse({"a.vcf", other}).request, Request::Convert) << other;
    EXPECT_EQ(parse({"-i", "a.vcf", other}).request, Request::Convert) << other;
  }
}

}  // namespace
}  // namespace cardcsv
