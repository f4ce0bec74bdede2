/*
 * Produces two help screens. The short one is a fixed list of lines around the program name,
 * written through a line file opened on the console. The full one is a single string: fixed text
 * at both ends and, between them, a section per group that merges the table of words kept here
 * with the entries of long_options(). That string is built on first use, then cut at its line
 * breaks and printed line by line.
 */
#include "app/usage.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/command_line.h"
#include "app/version.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

// An empty program name is allowed: its own line is then blank and the usage line starts at the
// space before -i.
void show_usage(Console& console, std::string_view program_name) {
  const std::string name(program_name);
  const std::string lines[] = {
      "",
      name,
      "",
      "Version: " + std::string(kVersion),
      "cardcsv, a vCard to CSV converter",
      "",
      "Usage:",
      name + " -i INFILE [-o OUTFILE]",
      "",
      "     -i INFILE  - Specify input filename",
      "",
      "     -o OUTFILE - (Optional) Specify output filename",
      "                  If omitted, the output file is the name of",
      "                  the input file, plus .csv, ex:   INFILE.csv",
      "",
      "",
  };
  LineFile screen = open_console_file(console);
  for (const std::string& line : lines)
    write_line(screen, line);
  close_file(screen);
}

namespace {

// The full help around the options, as the user reads it; the option lines come from the table
// of long options.
constexpr std::string_view kSynopsis =
    R"(Usage: cardcsv [OPTION]... FILE...
       cardcsv -i INFILE [-o OUTFILE] [OPTION]...
Converts vCard files into a comma-separated table: one column per distinct property tag, one
row per card. FILE - reads standard input. Without -o, FILE is written to FILE.csv, and standard
input to standard output. A table file appears whole when the run ends: until then a file it
replaces stays as it was, and an interrupt (Ctrl-C) leaves it so.
)";

// The text starts with a line break, which leaves a blank line after the last group.
constexpr std::string_view kStatusesAndExamples =
    R"(
Exit status: 0 converted (or help asked for), 1 the conversion stopped (a message says why),
2 the command line names no usable input, or an option or its value is not known. A run
interrupted by SIGINT, SIGTERM or SIGHUP ends by that signal.

Examples:
  cardcsv contacts.vcf                      writes contacts.vcf.csv
  cardcsv --decode phone.vcf -o table.csv   decodes a phone's export into table.csv
  cardcsv --photos=pics phone.vcf           the same, its photos written to pics/
  cat a.vcf b.vcf | cardcsv - | head        the table on standard output
)";

// The words of the classic form, which the table of long options does not hold.
struct WordHelp {
  OptionGroup group;
  bool after_options;  // listed after the group's long options
  std::string_view words;
  std::string_view help;
};
constexpr WordHelp kWords[] = {
    {OptionGroup::Input, false, "FILE...",
     "the vCard files; several each into FILE.csv, or with -o into one table"},
    {OptionGroup::Input, false, "-i INFILE, /i INFILE",
     "the vCard file, absolute paths too; not a name starting with -"},
    {OptionGroup::Output, false, "-o OUTFILE, /o OUTFILE",
     "the table to write (default: the input name plus .csv), whole when\n"
     "the run ends; without -i, - is standard output"},
    {OptionGroup::Information, true, "?, -?, /?", "the short usage screen, on standard error"},
};

// The sections appear in this order. An option whose group has no entry here would be missing from
// the help.
constexpr std::pair<OptionGroup, std::string_view> kGroups[] = {
    {OptionGroup::Input, "Input:"},
    {OptionGroup::Output, "Output:"},
    {OptionGroup::Table, "Table format and columns:"},
    {OptionGroup::Limits, "Limits:"},
    {OptionGroup::Speed, "Speed and progress:"},
    {OptionGroup::Information, "Information:"},
};

constexpr size_t kHelpColumn = 27;

// "  WORDS" padded to the help column, then the help, each further line indented to that column.
void add_option_lines(std::string& text, std::string_view words, std::string_view help) {
  std::string line = "  " + std::string(words);
  // At least one space separates the words from the help. Words of 8 characters make a line of 10,
  // padded to 27; words of 30 make 32, which grows to 33, so that the first help line starts
  // further right than the rest.
  line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
  for (size_t break_at = help.find('\n'); break_at != std::string_view::npos;
       break_at = help.find('\n')) {
    text += line + std::string(help.substr(0, break_at)) + "\n";
    // From the second help line on, the indent takes the place of the words.
    line.assign(kHelpColumn, ' ');
    help.remove_prefix(break_at + 1);
  }
  text += line + std::string(help) + "\n";
}

// Alias A, name B and value V give "A, B=V"; an empty alias or value drops out together with its
// separator.
std::string option_words(const OptionInfo& option) {
  std::string words = option.alias.empty() ? "" : std::string(option.alias) + ", ";
  words += option.name;
  if (!option.value.empty()) words += "=" + std::string(option.value);
  return words;
}

std::string option_help(const OptionInfo& option) {
  std::string help(option.help);
  // A high bound of zero means that the option has no range to show.
  if (option.high > 0) {
    // The range goes into the parenthesis the help ends with, or one of its own.
    const std::string range = to_decimal(option.low) + " to " + to_decimal(option.high);
    if (!help.empty() && help.back() == ')') {
      // With a range of 1 to 9, help ending in "(default: 4)" ends in "(1 to 9; default: 4)". The
      // search runs from the end, so earlier parentheses stay as they are.
      help.insert(help.rfind('(') + 1, range + "; ");
    } else {
      help += " (" + range + ")";
    }
  }
  return help;
}

// Called twice per group, before and after its long options, so that each entry of kWords lands on
// the side its flag names.
void add_words(std::string& text, OptionGroup group, bool after_options) {
  for (const WordHelp& word : kWords) {
    if (word.group == group && word.after_options == after_options) {
      add_option_lines(text, word.words, word.help);
    }
  }
}

std::string build_full_help() {
  std::string text(kSynopsis);
  text += "\n";
  for (const auto& [group, title] : kGroups) {
    text += std::string(title) + "\n";
    add_words(text, group, false);
    for (const OptionInfo& option : long_options()) {
      if (option.group == group) add_option_lines(text, option_words(option), option_help(option));
    }
    add_words(text, group, true);
  }
  text += kStatusesAndExamples;
  return text;
}

}  // namespace

const std::string& full_help_text() {
  // Built by the first call and kept until the program ends, so the reference returned, and views
  // into it, stay valid.
  static const std::string text = build_full_help();
  return text;
}

void show_full_help(Console& console) {
  std::string_view text = full_help_text();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    console.print_line(text.substr(0, end));
    // Text without a final line break ends here, its last piece already printed; text with one
    // ends the loop by running empty, which prints no extra blank line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace cardcsv
