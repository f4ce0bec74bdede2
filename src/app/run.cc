#include "app/run.h"

#include <memory>

#include "app/usage.h"
#include "convert/card_reader.h"
#include "convert/input_encoding.h"
#include "convert/tag_table.h"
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

// The input converted to UTF-8 when --input-encoding names an encoding, or when a decoded file
// is written in UTF-16; null when it is read as it stands. Throws FatalError.
std::unique_ptr<ConvertedInput> convert_input(const RunOptions& options, FileSystem& files,
                                              PassSettings& settings) {
  std::string encoding = options.input_encoding;
  if (!encoding.empty() && !is_known_encoding(encoding)) {
    throw FatalError{"Invalid value for --input-encoding: [" + encoding + "]", ExitStatus::Usage};
  }
  if (encoding.empty() && options.decode) encoding = detect_utf16(files, options.input_name);
  if (encoding.empty()) return nullptr;
  settings.input_encoding = encoding;
  return std::make_unique<ConvertedInput>(files, options.input_name, encoding);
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
    case Request::Usage:
      show_usage(console, program_name);
      return ExitStatus::Usage;
    case Request::Version:
      print_message(console, "cardcsv 1.2");
      return ExitStatus::Success;
    case Request::Invalid:
      print_message(console, command.message);
      return ExitStatus::Usage;
    case Request::Convert:
      break;
  }
  return run_conversion(command.options, files, console);
}

ExitStatus run_conversion(const RunOptions& options, FileSystem& files, Console& console) {
  LineFile input;
  LineFile output;
  try {
    // Opening the output empties it, so it must not be the file the card pass is about to read.
    if (files.is_same_file(options.input_name, options.output_name)) {
      throw file_error("Output file is the input file", options.output_name);
    }
    PassSettings settings = pass_settings(options);
    const std::unique_ptr<ConvertedInput> converted = convert_input(options, files, settings);
    FileSystem& reading = converted ? *converted : files;
    const TagTable table = discover_tags(reading, options.input_name, settings);
    const HeaderNames captions = build_captions(table, settings.decode);
    if (!settings.decode && console.error_is_terminal() && needs_decoding(table)) {
      console.error_line(
          "This file has folded lines, quoted-printable or CHARSET= values: --decode reads them "
          "as a vCard reader does.");
    }

    input = open_input(reading, options.input_name);
    if (input.open_failed) throw file_error("Can't open input file", options.input_name);
    output = open_output(files, options.output_name);
    if (output.open_failed) throw file_error("Can't create output file", options.output_name);

    write_line(output, header_line(captions));
    const int64_t rows = convert_cards(input, output, table, captions, settings, console);
    close_file(input);
    close_file(output);
    if (output.write_failed) throw file_error("Can't write output file", options.output_name);
    print_message(console, to_decimal(rows) + " total written.");
    return ExitStatus::Success;
  } catch (const FatalError& error) {
    print_message(console, error.message);
    // The output keeps what was written before the end; if even that cannot be stored, say so.
    const bool write_failure_reported = output.write_failed;
    close_file(output);
    if (output.write_failed && !write_failure_reported) {
      print_message(console, file_error("Can't write output file", options.output_name).message);
    }
    return error.status;
  }
}

}  // namespace cardcsv
