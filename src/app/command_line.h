// The command line: the input and output names, the capacities, and what the user asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/capacities.h"
#include "convert/column_choice.h"
#include "convert/ordered_work.h"
#include "convert/reading_mode.h"
#include "convert/table_layout.h"

namespace cardcsv {

// How the card pass tells its progress.
enum class Progress {
  Lines,  // "N written." after every tenth row
  Quiet,  // -q: nothing but the total, warnings and errors
  Bar,    // --progress: one line redrawn on a terminal's standard error
};

// The name that stands for standard input or output.
inline constexpr std::string_view kStandardStream = "-";

struct RunOptions {
  std::string input_name;   // kStandardStream: standard input
  std::string output_name;  // kStandardStream: standard output
  // The capacities as highest indices; the parser gives a capacity not on the command line the
  // reading mode's default (none under --decode).
  int max_tag_index = MAX_TAG_INDEX;
  int max_slot_index = MAX_SLOT_INDEX;
  // Threads for each pass; 0: as many as default_thread_count gives.
  unsigned threads = 0;
  size_t stretch_size = Parallelism{}.stretch_size;
  bool decode = false;         // --decode
  std::string photos_dir;      // --photos=DIR: inline values written to files there
  std::string input_encoding;  // --input-encoding=NAME
  Progress progress = Progress::Lines;
  TableFormat format;   // --format, --delimiter, --bom, --escape-formulas, --tsv, --excel
  ColumnChoice choice;  // --columns, --column, --exclude
  bool list_columns = false;
  bool split = false;         // --split
  std::string import_target;  // --format=google, outlook or thunderbird
};

enum class Request {
  Convert,   // options holds both names
  Help,      // "?", "-?" or "/?": the usage screen, success
  FullHelp,  // --help or -h: the full help on standard output, success
  Usage,     // no usable input name: the usage screen, usage status
  Version,   // --version
  Invalid,   // a value out of range; message says which
  Unknown,   // an unknown word starting with "--", or a long option one dash short
};

struct CommandLine {
  Request request = Request::Usage;
  RunOptions options;
  // File arguments beyond the first (in options.input_name), each converted in turn to its own
  // table, or with one_table all into options.output_name.
  std::vector<std::string> more_inputs;
  bool one_table = false;
  std::string message;
  std::string hint;  // Unknown: the line after the message, when the word is nearly an option
};

// What a long option sets.
enum class OptionId {
  Input,
  Output,
  Decode,
  Photos,
  InputEncoding,
  Format,
  Delimiter,
  Tsv,
  Bom,
  EscapeFormulas,
  EscapeAllFormulas,
  Excel,
  ListColumns,
  Split,
  Columns,
  Column,
  Exclude,
  MaxTags,
  MaxValues,
  Threads,
  Quiet,
  Progress,
  Help,
  Version
};

// Where the full help lists an option.
enum class OptionGroup { Input, Output, Table, Limits, Speed, Information };

// One long option: the parser, the full help, and the checks of the man page and the completion
// file all read this table, so that they cannot drift apart.
struct OptionInfo {
  OptionId id;
  std::string_view name;   // "--max-tags"
  std::string_view alias;  // "-q", or empty
  std::string_view value;  // "N", "FILE", "NAME": given as --name=VALUE; empty for a flag
  int low = 0, high = 0;   // the range of a number value
  OptionGroup group;
  std::string_view help;  // one line, or two joined by "\n"
};
const std::vector<OptionInfo>& long_options();

// Scans arguments[1...] until the first empty one.
//
// With "-i", "/i" or "--input=" anywhere: "-i NAME" and "-o NAME" take the next word, without one
// leading and one trailing double quote, unless it starts with "-" or is one of the words "/i",
// "/o" and "/?": then the name is emptied and that word is read as an option. An absolute path
// is a name. --input=NAME and --output=NAME take any name. A later name replaces an earlier one;
// the output name defaults to the input name plus ".csv". Other words are ignored, but an
// unknown word starting with "--" and a long option written with one dash ("-decode").
//
// Without them, the words that are no options are the input files ("-" is standard input): one
// is converted as "-i WORD" would be, several each into WORD.csv, or with an output name all
// into that one table. The output of standard input defaults to standard output, and "-o -"
// names standard output too.
//
// Help and --version answer at once.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace cardcsv
