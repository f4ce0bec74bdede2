#include "app/run.h"

#include <memory>

#include "app/capacity_hint.h"
#include "app/column_listing.h"
#include "app/progress_line.h"
#include "app/run_inputs.h"
#include "app/usage.h"
#include "app/version.h"
#include "convert/card_reader.h"
#include "convert/column_choice.h"
#include "convert/component_columns.h"
#include "convert/csv_field.h"
#include "convert/import_layout.h"
#include "convert/input_encoding.h"
#include "convert/stretch_reader.h"
#include "convert/table_format.h"
#include "convert/tag_table.h"
#include "text/interruption.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

ReadSettings read_settings(const RunOptions& options) {
  ReadSettings read;
  read.mode = options.photos_dir.empty() ? &reading_mode(options.decode) : &photos_mode();
  read.max_tag_index = options.max_tag_index;
  read.max_slot_index = options.max_slot_index;
  read.parallelism = Parallelism{options.threads > 0 ? options.threads : default_thread_count(),
                                 options.stretch_size};
  return read;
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

// The keys of a column choice are chosen from every key there is, so they are collected without
// a capacity, which then applies to those kept; a list of the columns wants them all.
bool collects_every_key(const RunOptions& options) {
  return !options.choice.empty() || options.list_columns;
}

// The columns format, the components, an importer's layout of numbered groups and the list of
// columns want to know what the cards hold under each key, which the first pass counts on its
// way.
bool counts_values(const RunOptions& options, const ImportTarget* target) {
  return options.list_columns || options.split || options.format.kind == FormatKind::Columns ||
         (target != nullptr && has_counted_seats(*target));
}

// What the first pass is to count, for the layout.
KeyCounts counts_for(const RunOptions& options, const ImportTarget* target) {
  KeyCounts counts;
  counts.with_parts = options.split;
  if (target != nullptr) {
    // Only the pools whose seats the fullest card gives are counted: the others have their seats.
    counts.pool_of = [target](const std::string& key) {
      const int pool = pool_of_key(*target, key);
      return pool >= 0 && target->pools[static_cast<size_t>(pool)].seats == kCountedSeats ? pool
                                                                                          : -1;
    };
    // The layout's seats come from its pools; only a list of the columns wants every key.
    counts.per_key = options.list_columns;
  }
  return counts;
}

// The default table has a column for every key with a caption; a column choice or another format
// lays the table out for the chosen keys (an importer's for its own), and the keys left out are
// not read.
TableLayout plan_layout(const RunOptions& options, const TagTable& table,
                        const HeaderNames& captions, const std::vector<size_t>& columns,
                        const KeyCounts& counts) {
  const TableFormat& format = options.format;
  if (format.kind == FormatKind::Classic && options.choice.empty()) {
    return plan_default_table(captions, format.formulas);
  }
  TableLayout layout;
  if (const ImportTarget* target = find_import_target(options.import_target)) {
    layout =
        plan_import_table(plan_import(*target, table, captions, counts), format, table.keys.size());
  } else if (options.split) {
    layout = plan_split_table(format, table, captions, columns, counts);
  } else {
    layout = plan_table(format, captions, columns, &counts);
  }
  layout.left_out.assign(table.keys.size(), false);
  if (!options.choice.empty()) {
    for (size_t i = 0; i < table.keys.size(); ++i)
      layout.left_out[i] = !is_kept(table, i, options.choice);
  }
  return layout;
}

// One run over one or more inputs into one table.
class TableRun {
 public:
  TableRun(const std::vector<std::string>& inputs, const RunOptions& options, FileSystem& files,
           Console& console)
      : options_(options),
        files_(files),
        to_standard_output_(options.output_name == kStandardStream),
        errors_(console),
        standard_output_(console),
        console_(to_standard_output_ ? static_cast<Console&>(errors_) : console),
        inputs_(files, inputs),
        read_(read_settings(options)),
        target_(find_import_target(options.import_target)),
        counts_(counts_for(options, target_)) {
    if (!options.photos_dir.empty()) {
      inline_files_ = std::make_unique<InlineFileWriter>(files_, options.photos_dir);
    }
  }

  ExitStatus run() {
    try {
      check_names();
      inputs_.prepare(*read_.mode, options_.input_encoding);
      const TagTable table = keys_pass();
      const HeaderNames captions = build_captions(table, *read_.mode);
      if (!read_.mode->decodes && needs_decoding(table)) {
        hint(console_,
             "This file has folded lines, quoted-printable or CHARSET= values: --decode reads "
             "them as a vCard reader does.");
      }
      const std::vector<size_t> columns = choose_columns(table, captions, options_.choice);
      if (options_.list_columns && target_ != nullptr) {
        list_import_columns(*plan_import(*target_, table, captions, counts_), table,
                            standard_output_);
        return ExitStatus::Success;
      }
      if (options_.list_columns) {
        list_columns(table, captions, columns, counts_, standard_output_);
        return ExitStatus::Success;
      }
      layout_ = plan_layout(options_, table, captions, columns, counts_);
      const int64_t rows = card_pass(table);
      report_unplaced();
      if (inline_skipped_ > 0) {
        print_message(console_, to_decimal(inline_skipped_) +
                                    " inline photos and files not written (--photos=DIR writes "
                                    "them).");
      }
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
      throw FatalError(FailureKind::Usage,
                       "Invalid value for --input-encoding: [" + options_.input_encoding + "]");
    }
    // The table takes the output's place, so it must not be a file the passes read.
    for (const InputFile& input : inputs_.files()) {
      if (!to_standard_output_ && input.name != kStandardStream &&
          files_.is_same_file(input.name, options_.output_name)) {
        throw output_error("Output file is the input file", options_.output_name);
      }
    }
  }

  TagTable keys_pass() {
    KeyCounts* const counts = counts_values(options_, target_) ? &counts_ : nullptr;
    if (!collects_every_key(options_)) return inputs_.discover(read_, counts);
    ReadSettings unlimited = read_;
    unlimited.max_tag_index = kUnlimitedIndex;
    TagTable table = inputs_.discover(unlimited, counts);
    if (!options_.list_columns &&
        kept_key_count(table, options_.choice) > read_.max_tag_index + 1) {
      throw FatalError(FailureKind::KeyCapacity,
                       "Exceeded " + to_decimal(read_.max_tag_index) + " Tags.");
    }
    table.max_tag_index = read_.max_tag_index;
    return table;
  }

  int64_t card_pass(const TagTable& table) {
    // The inputs open first: an input gone since the first pass leaves the output untouched.
    std::vector<LineFile> opened = inputs_.open();
    if (inline_files_ != nullptr) inline_files_->make_directory();
    output_ = to_standard_output_ ? open_standard_output(files_)
                                  : open_output(files_, options_.output_name);
    if (output_.open_failed) throw output_error("Can't create output file", options_.output_name);
    if (options_.format.bom || layout_.format.bom) write_lines(output_, "\xEF\xBB\xBF");
    write_line(output_, table_header(layout_));
    CardContext context = make_card_context(table, read_, layout_);
    context.inline_files = inline_files_.get();
    const int64_t rows = convert_inputs(opened, context);
    throw_if_interrupted();  // the last moment the old table can still be kept
    close_file(output_);
    if (progress_line_) progress_line_->clear();
    progress_line_.reset();
    if (output_.write_failed) throw output_error("Can't write output file", options_.output_name);
    return rows;
  }

  // The card pass over every opened input into the output, the rows counting on over them.
  int64_t convert_inputs(std::vector<LineFile>& opened, const CardContext& context) {
    uint64_t total = 0;
    for (const LineFile& input : opened)
      total += input.length;
    if (options_.progress == Progress::Bar) {
      progress_line_ = std::make_unique<ProgressLine>(console_, total);
    }
    CardProgress progress;
    progress.lines = options_.progress == Progress::Lines;
    progress.unplaced = &unplaced_;
    progress.inline_skipped = &inline_skipped_;
    uint64_t done = 0;
    for (size_t i = 0; i < opened.size(); ++i) {
      if (progress_line_) {
        progress.on_stretch = [this, done](uint64_t bytes, int64_t so_far) {
          progress_line_->show(done + bytes, so_far);
        };
      }
      const StretchSource source{&opened[i], read_.mode, inputs_.files()[i].encoding};
      progress.first_row += convert_cards(source, context, output_, progress, console_);
      done += opened[i].length;
      close_file(opened[i]);
    }
    return progress.first_row;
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
    // A table left as it was names none of the files of this run.
    if (output_.write_failed && inline_files_ != nullptr) inline_files_->remove_placed();
    if (output_.write_failed && !output_.reader_gone && !write_failure_reported) {
      print_message(console_,
                    output_error("Can't write output file", options_.output_name).message);
    }
    hint_at_capacity(error, inputs_, read_, options_.choice, console_);
    return error.status;
  }

  // After the last progress line and before the total: the values an importer's layout has no
  // column for, a line per property.
  void report_unplaced() {
    if (layout_.import == nullptr) return;
    const ImportPlan& plan = *layout_.import;
    for (const size_t property : report_order(plan)) {
      if (property >= unplaced_.size() || unplaced_[property] == 0) continue;
      print_message(console_, "No column in the " + std::string(plan.target->name) +
                                  " layout for " + to_decimal(unplaced_[property]) + " values of " +
                                  plan.properties[property]);
    }
  }

  // The run ends for a signal: the output is left as it was before the run, and main ends the
  // process.
  [[noreturn]] void stop(const Interrupted& interrupted) {
    if (progress_line_) progress_line_->clear();
    abandon_file(output_);
    if (inline_files_ != nullptr) inline_files_->remove_placed();
    throw interrupted;
  }

  const RunOptions& options_;
  FileSystem& files_;
  const bool to_standard_output_;
  MessagesToError errors_;
  Console& standard_output_;
  Console& console_;
  RunInputs inputs_;
  const ReadSettings read_;
  const ImportTarget* target_;  // --format=google and the other importers' layouts
  KeyCounts counts_;            // from the first pass, when the layout or the list wants them
  TableLayout layout_;
  std::vector<int64_t> unplaced_;  // per property of an import plan: values without a column
  int64_t inline_skipped_ = 0;     // inline values read past, without --photos
  std::unique_ptr<InlineFileWriter> inline_files_;  // --photos
  LineFile output_;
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
