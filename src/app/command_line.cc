/*
 * Turns the argument words into a CommandLine: the request, its options and the message for a
 * refused word. A first sweep tells the classic form, with an explicit input option, from the form
 * where bare words are files; a second takes the words in turn and stops at the first that decides
 * the request. What depends on the whole line, such as format, delimiter, decoding, capacities and
 * file names, is settled at the end. Until then given and implied choices are kept apart, so that
 * their order does not matter.
 */
#include "app/command_line.h"

#include <cctype>
#include <optional>

#include "convert/import_layout.h"

namespace cardcsv {

namespace {

// Takes at most one quote from each end, each on its own, so a quote at one end goes too. The
// second emptiness test covers a value that was a single quote.
std::string without_surrounding_quotes(std::string_view value) {
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

// A whole number from low to high, digits only; -1 for anything else.
int parse_count(std::string_view text, int low, int high) {
  // Sixteen digits fit a 64-bit long, so the sum cannot overflow there before the range is tested.
  // Leading zeros count towards the sixteen: "007" is 7.
  if (text.empty() || text.size() > 16) return -1;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? static_cast<int>(value) : -1;
}

// The words that select the classic form. "--input" without "=" is not among them, nor is any
// output option.
bool is_input_option(std::string_view word) {
  return word == "-i" || word == "/i" || word.starts_with("--input=");
}

bool is_help_word(std::string_view word) {
  return word == "?" || word == "-?" || word == "/?";
}

// The words after -i or -o that are options, although they start as an absolute path does.
bool is_slash_option(std::string_view word) {
  return word == "/i" || word == "/o" || word == "/?";
}

// The parse of one command line, word by word.
class Parser {
 public:
  // Holds a reference to arguments, which must outlive the parser. Parse once per object: the
  // members gather results and are not reset.
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  CommandLine parse() {
    // The classic form, with -i, keeps every rule it always had; without it, words are files.
    files_form_ = true;
    // Index 0 is the program's name. argument gives an empty string past the end, so the loop ends
    // there, and at an empty word too.
    for (size_t i = 1; !argument(i).empty(); ++i) {
      // One such word anywhere is enough, even after bare words: in "a.vcf -i b.vcf" the a.vcf is
      // passed over. This has to be known before the first word is taken.
      if (is_input_option(argument(i))) files_form_ = false;
    }
    // i_ is a member because take_name steps over the word it uses as a name.
    for (i_ = 1; !argument(i_).empty(); ++i_) {
      if (!take_word(argument(i_))) return command_;
    }
    return finish();
  }

 private:
  const std::string& argument(size_t i) const {
    // Static, so that the reference returned for an index past the end stays valid.
    static const std::string kNoArgument;
    return i < arguments_.size() ? arguments_[i] : kNoArgument;
  }

  // False when the command is decided: help, version, or an invalid word.
  bool take_word(std::string_view word) {
    RunOptions& options = command_.options;
    if (word == "-i" || word == "/i") {
      take_name(options.input_name);
    } else if (word == "-o" || word == "/o") {
      take_name(options.output_name);
    } else if (is_help_word(word)) {
      command_.request = Request::Help;
      return false;
    } else if (const OptionInfo* option = find_option(word)) {
      // Options of the table come before the two tests for mistyped words, so that what those see
      // is known to match none.
      return take_option(*option, value_of(*option, word));
    } else if (word.starts_with("--")) {
      return unknown(word);
    } else if (is_one_dash_short(word)) {
      // Ignored, it would convert otherwise than asked, and say nothing.
      unknown(word);
      // The added dash completes the name: "-decode" suggests "--decode".
      command_.hint = "Did you mean '-" + std::string(word) + "'?";
      return false;
    } else if (files_form_ && (word == kStandardStream || !word.starts_with("-"))) {
      // Other words fall through and are ignored: bare words in the classic form, and in both
      // forms a one-dash word that resembles no long option.
      files_.emplace_back(word);
    }
    return true;
  }

  // The table's option that word gives: "--name" or its alias for a flag, "--name=..." for one
  // that takes a value.
  static const OptionInfo* find_option(std::string_view word) {
    for (const OptionInfo& option : long_options()) {
      // A flag must match whole, an option with a value up to the "=". So "--escape-formulas" and
      // "--escape-formulas=all" find different entries, and "--columns=N" is not taken for
      // "--column", as the next character is "s".
      if (option.value.empty()
              ? word == option.name || (!option.alias.empty() && word == option.alias)
              : word.starts_with(option.name) && word.substr(option.name.size(), 1) == "=") {
        return &option;
      }
    }
    return nullptr;
  }

  // A long option's name with one dash missing, with or without a value: "-decode",
  // "-format=rfc4180", "-format".
  static bool is_one_dash_short(std::string_view word) {
    if (!word.starts_with("-") || word.starts_with("--")) return false;
    // Drops the value and adds a dash: "-format=rfc4180" becomes "--format". Without a "=" find
    // returns npos and substr keeps the whole word.
    const std::string name = "-" + std::string(word.substr(0, word.find('=')));
    for (const OptionInfo& option : long_options()) {
      if (option.name == name) return true;
    }
    return false;
  }

  // Expects a word that find_option matched to this option, so the "=" stands right after the
  // name: "--max-tags=40" gives "40". The view points into the argument itself.
  static std::string_view value_of(const OptionInfo& option, std::string_view word) {
    return option.value.empty() ? std::string_view() : word.substr(option.name.size() + 1);
  }

  // Passes the option on by group, then by id. False stops the parse, as in take_word. An option
  // filed under the wrong group would reach a default branch and be ignored.
  bool take_option(const OptionInfo& option, std::string_view value) {
    switch (option.group) {
      case OptionGroup::Input:
      case OptionGroup::Output:
        return take_file_option(option, value);
      case OptionGroup::Table:
        return take_table_option(option, value);
      case OptionGroup::Limits:
      case OptionGroup::Speed:
        return take_run_option(option, value);
      case OptionGroup::Information:
        // The long option asks for the full help, while "?" and its variants ask for
        // Request::Help.
        command_.request = option.id == OptionId::Help ? Request::FullHelp : Request::Version;
        // The words after it are not examined, so "--help --nonsense" still shows the help.
        return false;
    }
    return true;
  }

  // The files and how they are read.
  bool take_file_option(const OptionInfo& option, std::string_view value) {
    RunOptions& options = command_.options;
    switch (option.id) {
      case OptionId::Input:
        options.input_name = value;
        break;
      case OptionId::Output:
        options.output_name = value;
        break;
      case OptionId::Decode:
        options.decode = true;
        break;
      case OptionId::Photos:
        // An empty name is refused here, before it can pass for no directory given.
        if (value.empty()) return invalid(option, value);
        options.photos_dir = value;
        options.decode = true;
        break;
      case OptionId::InputEncoding:
        options.input_encoding = value;
        break;
      default:
        break;
    }
    return true;
  }

  // The table's format and its columns.
  bool take_table_option(const OptionInfo& option, std::string_view value) {
    TableFormat& format = command_.options.format;
    switch (option.id) {
      case OptionId::Format:
        return take_format(option, value);
      case OptionId::Delimiter:
        return take_delimiter(option, value);
      case OptionId::Tsv:
        // Noted as implied and not set yet, so that an explicit --format or --delimiter can win
        // even when it came earlier.
        implied_format_ = FormatKind::Rfc4180;
        implied_delimiter_ = '\t';
        return true;
      case OptionId::Bom:
        format.bom = true;
        return true;
      case OptionId::EscapeFormulas:
        format.formulas = FormulaEscape::Values;
        return true;
      case OptionId::EscapeAllFormulas:
        if (value != "all") return invalid(option, value);
        format.formulas = FormulaEscape::All;
        return true;
      case OptionId::Excel:
        implied_format_ = FormatKind::Rfc4180;
        format.bom = true;
        // Raises None to Values but leaves an earlier "--escape-formulas=all" in force. The escape
        // options themselves overwrite each other, so the last one wins.
        if (format.formulas == FormulaEscape::None) format.formulas = FormulaEscape::Values;
        return true;
      default:
        return take_choice_option(option, value);
    }
  }

  bool take_choice_option(const OptionInfo& option, std::string_view value) {
    RunOptions& options = command_.options;
    switch (option.id) {
      case OptionId::ListColumns:
        options.list_columns = true;
        break;
      case OptionId::Split:
        options.split = true;
        break;
      case OptionId::Columns:
        // Adds to the list, so several --columns and --column options build one list in the order
        // given.
        for (std::string& key : split_list(std::string(value)))
          options.choice.columns.push_back(std::move(key));
        break;
      case OptionId::Column:
        // Not split at commas, unlike --columns. An empty value adds nothing.
        if (!value.empty()) options.choice.columns.emplace_back(value);
        break;
      case OptionId::Exclude:
        for (std::string& pattern : split_list(std::string(value)))
          options.choice.excludes.push_back(std::move(pattern));
        break;
      default:
        break;
    }
    return true;
  }

  // The capacities, the threads and the progress lines.
  bool take_run_option(const OptionInfo& option, std::string_view value) {
    RunOptions& options = command_.options;
    switch (option.id) {
      case OptionId::MaxTags:
        // Remembered so that settle_capacities does not put the reading mode's default over the
        // user's number.
        tags_given_ = true;
        // The user counts keys, the option holds the highest index: --max-tags=31 is stored as 30,
        // for indexes 0 to 30.
        return take_count(option, value, options.max_tag_index, -1);
      case OptionId::MaxValues:
        values_given_ = true;
        return take_count(option, value, options.max_slot_index, -1);
      case OptionId::Threads: {
        // take_count writes an int, so the number passes through one. Its range of 1 to 256 makes
        // the cast harmless.
        int threads = 0;
        if (!take_count(option, value, threads, 0)) return false;
        options.threads = static_cast<unsigned>(threads);
        return true;
      }
      case OptionId::Quiet:
        // Quiet and Progress set the same field, so the last one given wins.
        options.progress = Progress::Quiet;
        return true;
      case OptionId::Progress:
        options.progress = Progress::Bar;
        return true;
      default:
        return true;
    }
  }

  // The number of a "--name=N" within the option's range, plus offset, into target; false with
  // the command made Invalid for anything else.
  bool take_count(const OptionInfo& option, std::string_view text, int& target, int offset) {
    const int count = parse_count(text, option.low, option.high);
    // The counted options start at 1, so -1 cannot be a real count. target keeps its old value on
    // failure.
    if (count < 0) return invalid(option, text);
    target = count + offset;
    return true;
  }

  bool take_format(const OptionInfo& option, std::string_view name) {
    if (name == "classic") {
      given_format_ = FormatKind::Classic;
    } else if (name == "rfc4180") {
      given_format_ = FormatKind::Rfc4180;
    } else if (name == "columns") {
      given_format_ = FormatKind::Columns;
    } else if (find_import_target(name) != nullptr) {
      // The importers share one kind; import_target tells which layout is meant.
      given_format_ = FormatKind::Import;
      command_.options.import_target = name;
    } else {
      return invalid(option, name);
    }
    return true;
  }

  // One byte that cannot be part of a quoted field's syntax, or the word "tab".
  bool take_delimiter(const OptionInfo& option, std::string_view text) {
    // Leaves printable ASCII marks other than the quote: ";" and "|" pass, while a space, "x", "7"
    // and bytes from 0x7F up do not. The cast is needed because isalnum is undefined for negative
    // values other than EOF.
    const bool usable = text.size() == 1 && text[0] > ' ' && text[0] < 0x7F && text[0] != '"' &&
                        !std::isalnum(static_cast<unsigned char>(text[0]));
    if (text == "tab") {
      given_delimiter_ = '\t';
    } else if (usable) {
      given_delimiter_ = text[0];
    } else {
      return invalid(option, text);
    }
    return true;
  }

  // Returns false, as invalid and refuse do, so that a caller can record the error and stop in one
  // statement.
  bool unknown(std::string_view word) {
    command_.request = Request::Unknown;
    command_.message = "cardcsv: unknown option '" + std::string(word) + "'";
    return false;
  }

  bool invalid(const OptionInfo& option, std::string_view text) {
    command_.request = Request::Invalid;
    command_.message =
        "Invalid value for " + std::string(option.name) + ": [" + std::string(text) + "]";
    return false;
  }

  // An explicit --format or --delimiter wins over what --tsv or --excel imply, wherever it
  // stands; a delimiter needs one of the formats that take it.
  bool settle_format() {
    TableFormat& format = command_.options.format;
    // Given, then implied, then the default, for format and delimiter separately: "--tsv
    // --delimiter=;" is rfc4180 with ";", and "--format=columns --tsv" is columns with a tab.
    format.kind = given_format_.value_or(implied_format_.value_or(FormatKind::Classic));
    format.delimiter = given_delimiter_.value_or(implied_delimiter_.value_or(','));
    // Also refuses "--format=classic --tsv", where the tab is only implied, and a --delimiter on
    // its own, since the format is then classic. The default comma does not count as given.
    if (format.kind == FormatKind::Classic && (given_delimiter_ || implied_delimiter_)) {
      return refuse("--delimiter needs --format=rfc4180 or --format=columns");
    }
    RunOptions& options = command_.options;
    if (format.kind == FormatKind::Classic && options.split) {
      return refuse("--split needs --format=rfc4180 or --format=columns");
    }
    // Only a choice of columns is refused; --exclude may go with an importer's layout.
    if (format.kind == FormatKind::Import && !options.choice.columns.empty()) {
      return refuse("--columns does not go with --format=" + options.import_target +
                    ": the importer needs its whole header");
    }
    // Components and the importers' layouts are read from decoded values.
    if (options.split || format.kind == FormatKind::Import) options.decode = true;
    return true;
  }

  bool refuse(const std::string& message) {
    command_.request = Request::Invalid;
    command_.message = message;
    return false;
  }

  // The value after -i or -o; one that looks like an option empties the name and is examined
  // next. An absolute path is a name: every one starts with "/", as the classic options do.
  //
  // In the form of file arguments only "-o" is met here, and "-o -" is standard output, as
  // "--output=-" is; that "-" is no standard input.
  void take_name(std::string& name) {
    // The quotes are gone before the name is tested, but the test for standard output looks at the
    // word as it was given.
    name = without_surrounding_quotes(argument(i_ + 1));
    if (files_form_ && argument(i_ + 1) == kStandardStream) {
      name = kStandardStream;
      ++i_;
    } else if (name.starts_with("-") || is_slash_option(name)) {
      // i_ stays, so the main loop takes that word next: in "-i -o out.csv" the input name ends up
      // empty and -o still gets its file.
      name.clear();
    } else {
      // Steps over the name, which would otherwise be taken as a word of its own.
      ++i_;
    }
  }

  // A capacity not given is the reading mode's own, wherever --decode stands.
  void settle_capacities() {
    RunOptions& options = command_.options;
    // Relies on decode being final, since the defaults differ by mode. A capacity the user gave is
    // kept, whichever mode applies.
    const ReadingMode& mode = reading_mode(options.decode);
    if (!tags_given_) options.max_tag_index = mode.default_max_tag_index;
    if (!values_given_) options.max_slot_index = mode.default_max_slot_index;
  }

  CommandLine finish() {
    RunOptions& options = command_.options;
    // Has to come before settle_capacities: --split or an importer's layout turns decoding on
    // here, and that changes the default capacities.
    if (!settle_format()) return command_;
    settle_capacities();
    if (files_form_ && !files_.empty()) {
      // The first file is the input and the rest wait in more_inputs. They share one table only
      // when an output is named: "a.vcf b.vcf -o all.csv" sets one_table, "a.vcf b.vcf" does not.
      options.input_name = files_.front();
      command_.more_inputs.assign(files_.begin() + 1, files_.end());
      command_.one_table = !command_.more_inputs.empty() && !options.output_name.empty();
    }
    // i_ is still 1 when no word was read. Options without an input file also end in the usage
    // message.
    if (i_ == 1 || options.input_name.empty()) {
      command_.request = Request::Usage;
      return command_;
    }
    // Standard input goes to standard output, and "a.vcf" to "a.vcf.csv", the old ending kept.
    // This comes after the test above, so the input name is not empty.
    if (options.output_name.empty()) {
      options.output_name = options.input_name == kStandardStream ? std::string(kStandardStream)
                                                                  : options.input_name + ".csv";
    }
    command_.request = Request::Convert;
    return command_;
  }

  const std::vector<std::string>& arguments_;
  CommandLine command_;
  std::vector<std::string> files_;
  bool files_form_ = false;
  // Empty means not said, which differs from the default being said: "--format=classic" has to win
  // over the format that --excel implies.
  std::optional<FormatKind> given_format_, implied_format_;
  std::optional<char> given_delimiter_, implied_delimiter_;
  bool tags_given_ = false, values_given_ = false;
  size_t i_ = 1;
};

}  // namespace

// The single list of long options, used both to recognise them and to describe them. An empty
// value text marks a flag; low and high matter for the options that take a count.
const std::vector<OptionInfo>& long_options() {
  using G = OptionGroup;
  // Built at the first call and kept, so the pointers find_option returns stay valid. A new option
  // needs its entry here and a case in the function that its group leads to.
  static const std::vector<OptionInfo> options = {
      {OptionId::Input, "--input", "", "FILE", 0, 0, G::Input,
       "the vCard file, any name; - is standard input"},
      {OptionId::Decode, "--decode", "", "", 0, 0, G::Input,
       "read as a vCard reader does: values decoded, one column per\n"
       "property and its kinds, cards that end, a UTF-8 table, no limits"},
      {OptionId::Photos, "--photos", "", "DIR", 0, 0, G::Input,
       "write photos and other inline files to DIR, their paths in the\n"
       "cells (with --decode)"},
      {OptionId::InputEncoding, "--input-encoding", "", "NAME", 0, 0, G::Input,
       "convert the file from NAME (ISO-8859-1, SHIFT_JIS, UTF-16...) first"},
      {OptionId::Output, "--output", "", "FILE", 0, 0, G::Output,
       "the table to write, any name; - is standard output, and messages\n"
       "then go to standard error"},
      {OptionId::Format, "--format", "", "NAME", 0, 0, G::Table,
       "classic (the default), rfc4180 (one field per cell, values joined\n"
       "by a line feed), columns (one value per cell: EMAIL, EMAIL 2...), or\n"
       "an importer's layout: google, outlook, thunderbird (with --decode)"},
      {OptionId::Split, "--split", "", "", 0, 0, G::Table,
       "a column per component of N, ADR and ORG (NAME family, ADR city...),\n"
       "with rfc4180 or columns (with --decode)"},
      {OptionId::Delimiter, "--delimiter", "", "C", 0, 0, G::Table,
       "the byte between cells of rfc4180 and columns: , ; | or tab"},
      {OptionId::Tsv, "--tsv", "", "", 0, 0, G::Table, "--format=rfc4180 --delimiter=tab"},
      {OptionId::Bom, "--bom", "", "", 0, 0, G::Table,
       "the UTF-8 byte-order mark first, for Excel"},
      {OptionId::EscapeFormulas, "--escape-formulas", "", "", 0, 0, G::Table,
       "a ' before a cell starting with = + - @ tab or CR, so that no\n"
       "spreadsheet runs it; plain telephone numbers are spared"},
      {OptionId::EscapeAllFormulas, "--escape-formulas", "", "all", 0, 0, G::Table,
       "the same, telephone numbers too"},
      {OptionId::Excel, "--excel", "", "", 0, 0, G::Table,
       "--format=rfc4180 --bom --escape-formulas"},
      {OptionId::ListColumns, "--list-columns", "", "", 0, 0, G::Table,
       "list each column's key, caption and cards, and write no table"},
      {OptionId::Columns, "--columns", "", "K1,K2", 0, 0, G::Table,
       "only these keys' columns, in this order (any case)"},
      {OptionId::Column, "--column", "", "KEY", 0, 0, G::Table,
       "one more such key, taken whole (it may hold a comma)"},
      {OptionId::Exclude, "--exclude", "", "PATTERN,...", 0, 0, G::Table,
       "leave out the keys that match: X-*,PRODID,REV,UID"},
      {OptionId::MaxTags, "--max-tags", "", "N", 1, 1000000, G::Limits,
       "allow N distinct keys in the file\n"
       "(default 31; with --decode 1000000)"},
      {OptionId::MaxValues, "--max-values", "", "N", 1, 1000000, G::Limits,
       "allow N distinct values per key in one card\n"
       "(default 11; with --decode 1000000)"},
      {OptionId::Threads, "--threads", "", "N", 1, 256, G::Speed,
       "convert with N threads (default: one per processor, up to 8)"},
      {OptionId::Quiet, "--quiet", "-q", "", 0, 0, G::Speed, "no \"N written.\" progress lines"},
      {OptionId::Progress, "--progress", "", "", 0, 0, G::Speed,
       "on a terminal, one line with the share done, cards per second and\n"
       "the time left, instead of the \"N written.\" lines"},
      {OptionId::Help, "--help", "-h", "", 0, 0, G::Information, "this help"},
      {OptionId::Version, "--version", "", "", 0, 0, G::Information, "the version"},
  };
  return options;
}

// A fresh parser for each call, so nothing carries over from one command line to the next.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  return Parser(arguments).parse();
}

}  // namespace cardcsv
