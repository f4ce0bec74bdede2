// libFuzzer target: the whole conversion, both passes, on the fuzzer's bytes as the input file,
// in both reading modes (lines as they stand, and decoded as a vCard reader reads them, with
// inline values written to files or not) and in one of the table formats.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.h"
#include "convert/import_layout.h"

namespace {

// The default capacities, then raised ones where the input passes them, then tiny ones, so that
// every input also reaches the limits and their messages.
cardcsv::CheckedRun check_mode(const std::string& content, cardcsv::RunOptions options) {
  cardcsv::CheckedRun run = cardcsv::check_conversion(content, options, 1);
  if (run.problem.empty() && run.status == cardcsv::ExitStatus::Failure) {
    cardcsv::RunOptions raised = options;
    raised.max_tag_index = 999999;
    raised.max_slot_index = 999999;
    run = cardcsv::check_conversion(content, raised, 1);
  }
  if (run.problem.empty()) {
    cardcsv::RunOptions tiny = options;
    tiny.max_tag_index = 3;
    tiny.max_slot_index = 1;
    run = cardcsv::check_conversion(content, tiny, 1);
  }
  return run;
}

// One of the table formats, with its delimiter, mark and formula escape, told by the input's
// length, so that each input keeps its format from run to run and the fuzzer spends one run on it:
// rfc4180 or columns, the same split into components, or an importer's layout (which decode).
cardcsv::RunOptions table_format_for(const std::string& content) {
  const size_t pick = content.size();
  cardcsv::RunOptions options;
  options.decode = pick % 2 == 1;
  options.format.kind =
      pick / 2 % 2 == 0 ? cardcsv::FormatKind::Rfc4180 : cardcsv::FormatKind::Columns;
  const size_t layout = pick / 64 % 6;
  if (layout == 2) {
    options.split = true;
    options.decode = true;
  } else if (layout > 2) {
    options.format.kind = cardcsv::FormatKind::Import;
    options.import_target = cardcsv::import_target_names()[layout - 3];
    options.decode = true;
  }
  options.format.delimiter = ",;\t|"[pick / 4 % 4];
  options.format.bom = pick / 16 % 2 == 1;
  options.format.formulas =
      pick / 32 % 2 == 1 ? cardcsv::FormulaEscape::Values : cardcsv::FormulaEscape::All;
  // Inline files written beside the table, their paths in the cells of the format.
  if (pick / 384 % 2 == 1) {
    options.photos_dir = "pics";
    options.decode = true;
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  cardcsv::RunOptions lines, decoded;
  decoded.decode = true;
  // Every other input writes its inline values to files (on the memory file system), so that
  // no name a card can give makes a file outside the directory or over another.
  if (size / 3 % 2 == 1) decoded.photos_dir = "pics";
  for (const cardcsv::RunOptions& options : {lines, decoded, table_format_for(content)}) {
    const cardcsv::CheckedRun run = check_mode(content, options);
    if (!run.problem.empty()) {
      std::fprintf(stderr, "invariant broken (%s, format %d): %s\n",
                   options.decode ? "decode" : "lines", static_cast<int>(options.format.kind),
                   run.problem.c_str());
      std::abort();
    }
  }
  return 0;
}
