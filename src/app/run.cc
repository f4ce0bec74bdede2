#include "app/run.h"

#include <chrono>
#include <memory>

#include "app/prepared_inputs.h"
#include "app/usage.h"
#include "app/version.h"
#include "convert/card_reader.h"
#include "convert/column_choice.h"
#include "convert/csv_field.h"
#include "convert/input_encoding.h"
#include "convert/table_format.h"
#include "convert/tag_table.h"
#include "text/interruption.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

PassSettings pass_settings(const RunOptions& options) {
  PassSettings settings;
  settings.max_tag_index = options.max_tag_index;
  settings.max_slot_index = options.max_slot_index;
  settings.parallelism = Parallelism{options.threads > 0 ? options.threads : default_thread_count(),
                                     options.stretch_size};
  settings.decode = options.decode;
  settings.progress_lines = options.progress == Progress::Lines;
  settings.formulas = options.format.formulas;
  return settings;
}

// Whether the keys of a file read line by line show what only --decode reads: a folded line
// (a key that starts with white space, or an inline binary value, which is always folded),
// quoted-printable or a CHARSET= parameter. The keys alone tell it, so that the first pass
// spends nothing on it; a fold that holds no ":" goes unseen.
bool needs_decoding(const TagTable& table) {
  for (const std::string& key : table.keys) {
    if (!key.empty() && (key[0] == ' ' || key[0] == '\t')) return true;
    for (const char* word : {"QUOTED-PRINTABLE", "CHARSET=", "ENCODING=", "BASE64"}) {
      if (key.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

// The console of a run whose table goes to standard output: its messages go to standard error,
// so that the table stays clean.
class MessagesToError : public Console {
 public:
  explicit MessagesToError(Console& console) : console_(console) {}
  void print_line(std::string_view text) override { console_.error_line(text); }
  void error_line(std::string_view text) override { console_.error_line(text); }
  bool error_is_terminal() const override { return console_.error_is_terminal(); }
  void error_status(std::string_view text) override { console_.error_status(text); }

 private:
  Console& console_;
};

// A line for a person, on a terminal's standard error only: scripts see no change.
void hint(Console& console, const std::string& text) {
  if (console.error_is_terminal()) console.error_line(text);
}

// The --progress line: the share of the bytes done, cards per second and the time left, drawn
// when the first stretch is done, then at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(Console& console, uint64_t total_bytes)
      : console_(console), total_(total_bytes), start_(Clock::now()) {}

  void show(uint64_t bytes_done, int64_t rows) {
    const Clock::time_point now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double share = total_ > 0 ? static_cast<double>(bytes_done) / total_ : 1.0;
    std::string line = to_decimal(static_cast<int64_t>(share * 100)) + "% done, " +
                       to_decimal(static_cast<int64_t>(seconds > 0 ? rows / seconds : 0)) +
                       " cards/s";
    if (share > 0) {
      line += ", about " + to_decimal(static_cast<int64_t>(seconds * (1 - share) / share + 0.5)) +
              " s left";
    }
    console_.error_status(line);
    drawn_ = true;
  }

  void clear() {
    if (drawn_) console_.error_status("");
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Console& console_;
  uint64_t total_;
  Clock::time_point start_;
  Clock::time_point last_;
  bool drawn_ = false;
};

// One run over one or more inputs into one table.
class TableRun {
 public:
  TableRun(const std::vector<std::string>& inputs, const RunOptions& options, FileSystem& files,
           Console& console)
      : inputs_(inputs),
        options_(options),
        files_(files),
        to_standard_output_(options.output_name == kStandardStream),
        errors_(console),
        standard_output_(console),
        console_(to_standard_output_ ? static_cast<Console&>(errors_) : console),
        reading_(files),
        settings_(pass_settings(options)) {}

  ExitStatus run() {
    try {
      check_names();
      prepare_inputs();
      const TagTable table = keys_pass();
      const HeaderNames captions = build_captions(table, settings_.decode);
      if (!settings_.decode && needs_decoding(table)) {
        hint(console_,
             "This file has folded lines, quoted-printable or CHARSET= values: --decode reads "
             "them as a vCard reader does.");
      }
      const std::vector<size_t> columns = choose_columns(table, captions, options_.choice);
      settings_.dropped_keys = dropped_keys(table);
      if (options_.list_columns) {
        list_columns(table, captions, columns);
        return ExitStatus::Success;
      }
      plan_layout(table, captions, columns);
      const int64_t rows = card_pass(table, captions);
      print_message(console_, to_decimal(rows) + " total written.");
      return ExitStatus::Success;
    } catch (const FatalError& error) {
      return fail(error);
    } catch (const Interrupted& interrupted) {
      stop(interrupted);
    }
  }

 private:
  void check_names() {
    if (!options_.input_encoding.empty() && !is_known_encoding(options_.input_encoding)) {
      throw FatalError{"Invalid value for --input-encoding: [" + options_.input_encoding + "]",
                       ExitStatus::Usage};
    }
    // The table takes the output's place, so it must not be a file the passes read.
    for (const std::string& input : inputs_) {
      if (!to_standard_output_ && input != kStandardStream &&
          files_.is_same_file(input, options_.output_name)) {
        throw file_error("Output file is the input file", options_.output_name);
      }
    }
  }

  // Streams are spooled, so that both passes read them; another encoding is converted.
  void prepare_inputs() {
    for (const std::string& input : inputs_) {
      reading_.spool_stream(input);
      std::string encoding = options_.input_encoding;
      if (encoding.empty() && options_.decode) encoding = detect_utf16(reading_, input);
      if (!encoding.empty()) reading_.convert(input, encoding);
      encodings_.push_back(encoding);
    }
  }

  PassSettings settings_for(size_t input, const PassSettings& settings) const {
    PassSettings own = settings;
    own.input_encoding = encodings_[input];
    return own;
  }

  // The first pass. A column choice leaves keys out before they count against the capacity, so
  // then every key is collected and the capacity applies to those kept; a list of the columns
  // wants them all.
  TagTable keys_pass() {
    if (options_.choice.empty() && !options_.list_columns) return first_pass(settings_);
    PassSettings unlimited = settings_;
    unlimited.max_tag_index = kUnlimited;
    TagTable table = first_pass(unlimited);
    if (!options_.list_columns && kept_key_count(table) > settings_.max_tag_index + 1) {
      throw FatalError{"Exceeded " + to_decimal(settings_.max_tag_index) + " Tags."};
    }
    table.max_tag_index = settings_.max_tag_index;
    return table;
  }

  int64_t kept_key_count(const TagTable& table) const {
    int64_t kept = 0;
    for (size_t i = 0; i < table.keys.size(); ++i)
      kept += is_kept(table, i, options_.choice) ? 1 : 0;
    return kept;
  }

  std::vector<bool> dropped_keys(const TagTable& table) const {
    std::vector<bool> dropped(table.keys.size(), false);
    if (options_.choice.empty()) return dropped;
    for (size_t i = 0; i < table.keys.size(); ++i)
      dropped[i] = !is_kept(table, i, options_.choice);
    return dropped;
  }

  // A card pass that writes nothing and tells nothing: what each key holds, card by card. No
  // capacity stops it, so that it counts every card the real pass may write.
  KeyCounts count_keys(const TagTable& table, const HeaderNames& captions) {
    PassSettings counting = settings_;
    counting.max_slot_index = kUnlimited;
    counting.progress_lines = false;
    counting.on_progress = nullptr;
    counting.table_layout = nullptr;
    KeyCounts counts;
    counting.key_counts = &counts;
    LineFile nowhere;  // closed: the rows go nowhere
    RecordingConsole quiet;
    int64_t rows = 0;
    std::vector<LineFile> inputs = open_inputs();
    convert_inputs(inputs, table, captions, counting, nowhere, quiet, rows);
    return counts;
  }

  // --list-columns: each column's key, caption and the number of cards with a value under it,
  // as a small table on standard output.
  void list_columns(const TagTable& table, const HeaderNames& captions,
                    const std::vector<size_t>& columns) {
    const KeyCounts counts = count_keys(table, captions);
    print_message(standard_output_, "KEY,CAPTION,CARDS");
    for (const size_t tag : columns) {
      std::string line;
      append_caption_field(line, table.keys[tag]);
      line += ',';
      append_caption_field(line, captions[tag]);
      line += ',' + to_decimal(tag < counts.cards.size() ? counts.cards[tag] : 0);
      print_message(standard_output_, line);
    }
  }

  // The formats beside the default one, and any column choice, lay the table out themselves.
  void plan_layout(const TagTable& table, const HeaderNames& captions,
                   const std::vector<size_t>& columns) {
    const TableFormat& format = options_.format;
    if (format.kind == FormatKind::Classic && options_.choice.empty()) return;
    KeyCounts counts;
    if (format.kind == FormatKind::Columns) counts = count_keys(table, captions);
    layout_ = plan_table(format, captions, columns, &counts);
    settings_.table_layout = &layout_;
  }

  TagTable first_pass(const PassSettings& settings) {
    TagTable table;
    table.max_tag_index = settings.max_tag_index;
    for (size_t i = 0; i < inputs_.size(); ++i) {
      discover_more_tags(reading_, inputs_[i], settings_for(i, settings), table);
    }
    return table;
  }

  int64_t card_pass(const TagTable& table, const HeaderNames& captions) {
    // The inputs open first: an input gone since the first pass leaves the output untouched.
    std::vector<LineFile> inputs = open_inputs();
    output_ = to_standard_output_ ? open_standard_output(files_)
                                  : open_output(files_, options_.output_name);
    if (output_.open_failed) throw file_error("Can't create output file", options_.output_name);
    if (options_.format.bom) write_lines(output_, "\xEF\xBB\xBF");
    write_line(output_, settings_.table_layout != nullptr
                            ? table_header(layout_)
                            : header_line(captions, options_.format.formulas));
    int64_t rows = 0;
    convert_inputs(inputs, table, captions, settings_, output_, console_, rows);
    throw_if_interrupted();  // the last moment the old table can still be kept
    close_file(output_);
    if (progress_line_) progress_line_->clear();
    progress_line_.reset();
    if (output_.write_failed) throw file_error("Can't write output file", options_.output_name);
    return rows;
  }

  std::vector<LineFile> open_inputs() {
    std::vector<LineFile> opened;
    for (const std::string& input : inputs_) {
      opened.push_back(open_input(reading_, input));
      if (opened.back().open_failed) throw file_error("Can't open input file", input);
    }
    return opened;
  }

  // The card pass over every opened input into output; rows counts on over them.
  void convert_inputs(std::vector<LineFile>& opened, const TagTable& table,
                      const HeaderNames& captions, const PassSettings& settings, LineFile& output,
                      Console& console, int64_t& rows) {
    uint64_t total = 0;
    for (const LineFile& input : opened)
      total += input.length;
    uint64_t done = 0;
    if (options_.progress == Progress::Bar && &output == &output_) {
      progress_line_ = std::make_unique<ProgressLine>(console, total);
    }
    for (size_t i = 0; i < inputs_.size(); ++i) {
      PassSettings own = settings_for(i, settings);
      own.first_row = rows;
      if (progress_line_) {
        own.on_progress = [this, done](uint64_t bytes, int64_t so_far) {
          progress_line_->show(done + bytes, so_far);
        };
      }
      rows += convert_cards(opened[i], output, table, captions, own, console);
      done += opened[i].length;
      close_file(opened[i]);
    }
  }

  ExitStatus fail(const FatalError& error) {
    // A write that an interrupt cut short is the interrupt's doing: no message, no table.
    if (const int signal = interrupting_signal()) stop(Interrupted{signal});
    if (progress_line_) progress_line_->clear();
    // A reader that left (| head) wants no more: the run ends quietly.
    if (output_.reader_gone) return ExitStatus::Failure;
    print_message(console_, error.message);
    // The output keeps what was written before the end; if even that cannot be stored, say so.
    const bool write_failure_reported = output_.write_failed;
    close_file(output_);
    if (output_.write_failed && !output_.reader_gone && !write_failure_reported) {
      print_message(console_, file_error("Can't write output file", options_.output_name).message);
    }
    hint_at_capacity(error.message);
    return error.status;
  }

  // The run ends for a signal: the output is left as it was before the run, and main ends the
  // process.
  [[noreturn]] void stop(const Interrupted& interrupted) {
    if (progress_line_) progress_line_->clear();
    abandon_file(output_);
    throw interrupted;
  }

  // After a capacity message, on a terminal: the capacity that would fit the input, found by
  // reading on to its end.
  void hint_at_capacity(const std::string& message) {
    if (!console_.error_is_terminal()) return;
    try {
      if (message.rfind("Exceeded ", 0) == 0) {
        PassSettings unlimited = settings_;
        unlimited.max_tag_index = kUnlimited;
        const int64_t keys = kept_key_count(first_pass(unlimited));
        console_.error_line("The input holds " + to_decimal(keys) +
                            " distinct keys: --max-tags=" + to_decimal(keys) + " converts it.");
      } else if (message.rfind("Not enough entries per tag: ", 0) == 0) {
        PassSettings unlimited = settings_;
        unlimited.max_tag_index = kUnlimited;
        const TagTable table = first_pass(unlimited);
        const KeyCounts counts = count_keys(table, build_captions(table, unlimited.decode));
        size_t most = 0;
        for (const size_t values : counts.most_values)
          most = std::max(most, values);
        console_.error_line("A card holds " + to_decimal(static_cast<int64_t>(most)) +
                            " distinct values under one key: --max-values=" +
                            to_decimal(static_cast<int64_t>(most)) + " converts it.");
      }
    } catch (const FatalError&) {
      // Past even the largest capacity, or unreadable now: no hint to give.
    }
  }

  static constexpr int kUnlimited = 999999;

  const std::vector<std::string>& inputs_;
  const RunOptions& options_;
  FileSystem& files_;
  const bool to_standard_output_;
  MessagesToError errors_;
  Console& standard_output_;
  Console& console_;
  PreparedInputs reading_;
  PassSettings settings_;
  std::vector<std::string> encodings_;  // per input: what it was converted from
  LineFile output_;
  TableLayout layout_;  // with settings_.table_layout
  std::unique_ptr<ProgressLine> progress_line_;
};

// Several inputs without an output name: each into its own table, like separate runs, up to the
// first that fails.
ExitStatus run_each(const CommandLine& command, FileSystem& files, Console& console) {
  std::vector<std::string> inputs = {command.options.input_name};
  inputs.insert(inputs.end(), command.more_inputs.begin(), command.more_inputs.end());
  for (const std::string& input : inputs) {
    RunOptions options = command.options;
    options.input_name = input;
    options.output_name = input == kStandardStream ? std::string(kStandardStream) : input + ".csv";
    const ExitStatus status = run_conversion(options, files, console);
    if (status != ExitStatus::Success) return status;
  }
  return ExitStatus::Success;
}

}  // namespace

ExitStatus run_program(const std::vector<std::string>& arguments, FileSystem& files,
                       Console& console) {
  const CommandLine command = parse_command_line(arguments);
  const std::string program_name = arguments.empty() ? std::string() : arguments[0];
  switch (command.request) {
    case Request::Help:
      show_usage(console, program_name);
      return ExitStatus::Success;
    case Request::FullHelp:
      show_full_help(console);
      return ExitStatus::Success;
    case Request::Usage:
      show_usage(console, program_name);
      return ExitStatus::Usage;
    case Request::Version:
      print_message(console, "cardcsv " + std::string(kVersion));
      return ExitStatus::Success;
    case Request::Invalid:
      print_message(console, command.message);
      return ExitStatus::Usage;
    case Request::Unknown:
      console.error_line(command.message);
      console.error_line(command.hint.empty() ? "Try 'cardcsv --help' for the options."
                                              : command.hint);
      return ExitStatus::Usage;
    case Request::Convert:
      break;
  }
  if (command.more_inputs.empty()) return run_conversion(command.options, files, console);
  if (!command.one_table) return run_each(command, files, console);
  std::vector<std::string> inputs = {command.options.input_name};
  inputs.insert(inputs.end(), command.more_inputs.begin(), command.more_inputs.end());
  return TableRun(inputs, command.options, files, console).run();
}

ExitStatus run_conversion(const RunOptions& options, FileSystem& files, Console& console) {
  const std::vector<std::string> inputs = {options.input_name};
  return TableRun(inputs, options, files, console).run();
}

}  // namespace cardcsv
