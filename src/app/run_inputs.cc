/*
 * Keeps the list of a run's inputs and takes each step over them in the order they were named.
 * Spooling and conversion come first, then the pass that gathers the keys, then the opening for
 * the card pass.
 */
#include "app/run_inputs.h"

#include "convert/fatal_error.h"
#include "convert/input_encoding.h"
#include "convert/tag_table.h"

namespace cardcsv {

RunInputs::RunInputs(FileSystem& files, const std::vector<std::string>& names) : reading_(files) {
  for (const std::string& name : names)
    inputs_.push_back(InputFile{name, ""});
}

void RunInputs::prepare(const ReadingMode& mode, const std::string& input_encoding) {
  for (InputFile& input : inputs_) {
    reading_.spool_stream(input.name);
    input.encoding = input_encoding;
    // An encoding given by the caller applies to every input and skips the detection.
    if (input.encoding.empty() && mode.detects_utf16) {
      input.encoding = detect_utf16(reading_, input.name);
    }
    if (!input.encoding.empty()) reading_.convert(input.name, input.encoding);
  }
}

TagTable RunInputs::discover(const ReadSettings& read, KeyCounts* counts) {
  TagTable table;
  table.max_tag_index = read.max_tag_index;
  for (const InputFile& input : inputs_)
    discover_more_tags(reading_, input, read, table, counts);
  return table;
}

// The result follows the order of files(), so index i means the same input in both.
std::vector<LineFile> RunInputs::open() {
  std::vector<LineFile> opened;
  for (const InputFile& input : inputs_) {
    opened.push_back(open_input(reading_, input.name));
    if (opened.back().open_failed) throw input_error("Can't open input file", input.name);
  }
  return opened;
}

}  // namespace cardcsv
