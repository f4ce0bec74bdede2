#include "conversion_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "app/run.h"
#include "convert/csv_field.h"
#include "convert/import_layout.h"
#include "convert/value_decoding.h"
#include "memory_file_system.h"
#include "rfc4180_reader.h"
#include "text/console.h"

namespace cardcsv {

namespace {

struct Outcome {
  ExitStatus status;
  std::string output;
  bool
      output_created;  // streamed: the pipe was read once, and standard output held the table alone
  std::string console;
  // Every file the run left but its input and its table, by name: under --photos, its files.
  std::map<std::string, std::string> files;
};

// The files of the run beside its input and its table.
std::map<std::string, std::string> files_left(const MemoryFileSystem& files) {
  std::map<std::string, std::string> left;
  for (const auto& [name, content] : files.files) {
    if (name != "in.vcf" && name != "out.csv") left[name] = content;
  }
  return left;
}

Outcome convert(const std::string& content, RunOptions options, size_t read_chunk) {
  MemoryFileSystem files;
  files.files["in.vcf"] = content;
  files.read_chunk = read_chunk;
  RecordingConsole console;
  options.input_name = "in.vcf";
  options.output_name = "out.csv";
  const ExitStatus status = run_conversion(options, files, console);
  const bool created = files.created.count("out.csv") > 0;
  return Outcome{status, created ? files.files["out.csv"] : std::string(), created, console.output,
                 files_left(files)};
}

// The same, with the input a pipe (read once, into a spool) and the table on standard output;
// the console is standard error then, and standard output must hold the table alone.
Outcome convert_streamed(const std::string& content, RunOptions options) {
  MemoryFileSystem files;
  files.files["in.vcf"] = content;
  files.pipes.insert("in.vcf");
  RecordingConsole console;
  options.input_name = "in.vcf";
  options.output_name = "-";
  const ExitStatus status = run_conversion(options, files, console);
  const bool clean = console.output.empty() && files.stream_reads == 1;
  return Outcome{status, files.standard_output, clean, console.error, files_left(files)};
}

// The lines of text, split at every CR LF; with quote_aware, only at those outside double quotes,
// since a decoded value may hold a line break of its own.
std::vector<std::string> split_lines(const std::string& text, bool quote_aware = false) {
  std::vector<std::string> lines;
  size_t from = 0;
  bool quoted = false;
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    if (quote_aware && text[at] == '"') quoted = !quoted;
    if (quoted || text[at] != '\r' || text[at + 1] != '\n') continue;
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
    ++at;
  }
  if (from != text.size()) lines.push_back(text.substr(from) + "<unterminated>");
  return lines;
}

// Commas outside double quotes, plus one: a doubled quote toggles twice and so changes nothing.
size_t count_fields(const std::string& line) {
  size_t fields = 1;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++fields;
  }
  return quoted ? 0 : fields;  // 0: an unbalanced quote, never a valid line
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Whether the run may convert the whole input first: --decode does for a UTF-16 file.
bool converts_input(const RunOptions& options) {
  return options.decode || !options.input_encoding.empty();
}

bool is_capacity_message(const std::string& line) {
  return starts_with(line, "Exceeded ") || starts_with(line, "Not enough entries per tag: ");
}

int64_t parse_total(const std::string& line) {
  const std::string suffix = " total written.";
  if (line.size() <= suffix.size() ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return -1;
  }
  int64_t total = 0;
  for (size_t i = 0; i < line.size() - suffix.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    total = total * 10 + (line[i] - '0');
  }
  return total;
}

// Whether some data row holds text in one of the columns [from, from + width).
bool some_row_fills(const Rfc4180Table& table, size_t from, size_t width) {
  for (size_t r = 1; r < table.records.size(); ++r) {
    for (size_t c = from; c < from + width; ++c) {
      if (!table.records[r][c].text.empty()) return true;
    }
  }
  return false;
}

// The seats of a pool that the fullest card decides are as many as that card needs, so the last
// of them is filled in some row (every seated value shows at least its label).
std::string check_last_seats_filled(const Rfc4180Table& table, const ImportTarget& target) {
  const std::vector<Rfc4180Field>& header = table.records.front();
  size_t at = target.columns.size();
  for (const ColumnGroup& group : target.groups) {
    const size_t width = group.columns.size();
    size_t seats = 0;
    while (at + width <= header.size() &&
           header[at].text == numbered(group.columns.front().header, seats + 1)) {
      at += width;
      ++seats;
    }
    const PoolRule* pool = nullptr;
    for (const PoolRule& rule : target.pools) {
      if (rule.name == group.pool) pool = &rule;
    }
    if (pool == nullptr || pool->seats != kCountedSeats || seats < 2) continue;
    if (!some_row_fills(table, at - width, width)) {
      return "no card fills the seat of " + header[at - width].text;
    }
  }
  return "";
}

// The table formats, read back by a strict RFC 4180 reader: every record has the header's
// fields, every cell that holds text is quoted (an importer's layout quotes only where it must),
// captions are unique, and with the formula escape no cell starts a formula.
std::string check_format_table(const std::string& output, int64_t rows, const RunOptions& options) {
  const TableFormat& format = options.format;
  const ImportTarget* target = find_import_target(options.import_target);
  std::string text = output;
  if (format.bom || (target != nullptr && target->bom)) {
    if (!starts_with(text, "\xEF\xBB\xBF")) return "no byte-order mark";
    text.erase(0, 3);
  }
  const Rfc4180Table table = read_rfc4180(text, format.delimiter);
  if (!table.error.empty()) return "not strict RFC 4180: " + table.error;
  if (static_cast<int64_t>(table.records.size()) != rows + 1) {
    return "table has " + std::to_string(table.records.size()) + " records for " +
           std::to_string(rows) + " rows";
  }
  std::set<std::string> captions;
  for (const Rfc4180Field& caption : table.records.front()) {
    if (!captions.insert(caption.text).second) return "caption twice: " + caption.text;
  }
  for (size_t r = 0; r < table.records.size(); ++r) {
    for (const Rfc4180Field& field : table.records[r]) {
      if (r > 0 && !field.text.empty() && !field.quoted && target == nullptr) {
        return "a cell with text, not quoted";
      }
      if (needs_formula_escape(field.text, format.formulas)) return "a cell starts a formula";
    }
  }
  return target != nullptr ? check_last_seats_filled(table, *target) : "";
}

std::string check_table(const std::string& output, int64_t rows, const RunOptions& options) {
  if (options.format.kind != FormatKind::Classic) {
    return check_format_table(output, rows, options);
  }
  const std::vector<std::string> lines = split_lines(output, true);
  if (static_cast<int64_t>(lines.size()) != rows + 1) {
    return "table has " + std::to_string(lines.size()) + " lines for " + std::to_string(rows) +
           " rows";
  }
  const size_t header_fields = count_fields(lines[0]);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (count_fields(lines[i]) != header_fields) {
      return "line " + std::to_string(i + 1) + " has another number of fields than the header";
    }
  }
  return "";
}

// The values of the table's cells: each quoted field of the classic rows ("a";"b" holds two),
// each field of the table formats split at its line feeds (and CR LF), as the values were joined.
std::vector<std::string> cell_values(const std::string& output, const RunOptions& options) {
  std::vector<std::string> values;
  if (options.format.kind == FormatKind::Classic) {
    std::string value;
    bool quoted = false;
    for (size_t i = 0; i < output.size(); ++i) {
      const char c = output[i];
      if (!quoted) {
        quoted = c == '"';
        value.clear();
      } else if (c != '"') {
        value += c;
      } else if (i + 1 < output.size() && output[i + 1] == '"') {
        value += '"';
        ++i;
      } else {
        quoted = false;
        values.push_back(value);
      }
    }
    return values;
  }
  std::string text = output;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  for (const Rfc4180Record& record : read_rfc4180(text, options.format.delimiter).records) {
    for (const Rfc4180Field& field : record) {
      size_t from = 0;
      for (size_t at = 0; at <= field.text.size(); ++at) {
        if (at < field.text.size() && field.text[at] != '\n') continue;
        size_t end = at;
        if (end > from && field.text[end - 1] == '\r') --end;
        values.push_back(field.text.substr(from, end - from));
        from = at + 1;
      }
    }
  }
  return values;
}

// Whether text has the shape of an inline file's name: four digits or more, a "-", and an
// extension.
bool looks_like_inline_name(const std::string& name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
    ++digits;
  return digits >= 4 && digits < name.size() && name[digits] == '-' &&
         name.find('.') != std::string::npos;
}

// Under --photos: every file the run left lies in the directory, whole-named (no temporary file
// is left behind); every path a cell shows names one of them. A cell's text that the input
// holds as it stands, or that the same run without --photos reads too, is the input's own, and
// so is any cell of a run that kept an inline value as text; neither is taken for a path.
std::string check_inline_files(const Outcome& run, const std::string& content,
                               const RunOptions& options) {
  if (options.photos_dir.empty()) {
    return run.files.empty() ? "" : "a file beside the table without --photos";
  }
  const std::string prefix = options.photos_dir + "/";
  for (const auto& [name, bytes] : run.files) {
    if (name.rfind(prefix, 0) != 0 || name.find('/', prefix.size()) != std::string::npos) {
      return "a file outside the photo directory: " + name;
    }
    if (!looks_like_inline_name(name.substr(prefix.size()))) return "a file left as " + name;
  }
  if (run.status != ExitStatus::Success) return "";
  std::set<std::string> read_as_text;  // the cells of the run without --photos, once needed
  bool text_read = false;
  // A layout's cell may show a file's path and more: a full name written to a file, shown with
  // the e-mail address after it (pics/0001-fn.jpg (a@b)), or a category written to a file, first
  // of the list its cell joins (pics/0001-categories.jpg ::: * myContacts).
  std::vector<std::string> after_path = {" ("};
  if (const ImportTarget* target = find_import_target(options.import_target)) {
    for (const LayoutColumn& column : target->columns) {
      if (column.field == Field::List) after_path.emplace_back(column.text);
    }
  }
  const auto shows_a_file = [&run, &after_path](const std::string& value) {
    return run.files.count(value) > 0 ||
           std::any_of(run.files.begin(), run.files.end(), [&](const auto& file) {
             return std::any_of(after_path.begin(), after_path.end(), [&](const std::string& next) {
               return value.rfind(file.first + next, 0) == 0;
             });
           });
  };
  for (const std::string& value : cell_values(run.output, options)) {
    if (value.rfind(prefix, 0) != 0 || shows_a_file(value)) continue;
    if (!looks_like_inline_name(value.substr(prefix.size())) ||
        content.find(value) != std::string::npos) {
      continue;
    }
    // An inline value the run could not decode is kept as text, whatever its shape: the input's
    // own bytes, joined, unescaped and read in its charset as any text is.
    if (run.console.find("Inline value not decoded, kept as text") != std::string::npos) continue;
    if (!text_read) {
      RunOptions without = options;
      without.photos_dir.clear();
      for (std::string& cell : cell_values(convert(content, without, SIZE_MAX).output, without))
        read_as_text.insert(std::move(cell));
      text_read = true;
    }
    if (read_as_text.count(value) == 0) return "a cell names a file not written: " + value;
  }
  return "";
}

}  // namespace

CheckedRun check_conversion(const std::string& content, const RunOptions& given,
                            unsigned cut_threads) {
  // The reference: the whole file as one stretch, on this thread.
  RunOptions options = given;
  options.threads = 1;
  options.stretch_size = SIZE_MAX;
  CheckedRun run;
  const Outcome whole = convert(content, options, SIZE_MAX);
  run.status = whole.status;
  run.output = whole.output;
  run.console = whole.console;
  run.files = whole.files;

  const std::vector<std::string> messages = split_lines(whole.console);
  const std::string last = messages.empty() ? "" : messages.back();
  if (whole.status == ExitStatus::Success) {
    run.rows = parse_total(last);
    if (run.rows < 0) {
      run.problem = "a finished run without its total line";
    } else {
      run.problem = check_table(whole.output, run.rows, options);
    }
  } else if (whole.status == ExitStatus::Failure && converts_input(options) &&
             starts_with(last, "Can't convert input file: ")) {
    // A file taken for UTF-16, or named in another encoding, that is not valid in it.
    if (whole.output_created) run.problem = "a file that cannot be converted, yet an output";
  } else if (whole.status != ExitStatus::Failure || !is_capacity_message(last)) {
    run.problem = "the run ended otherwise than by a capacity message: " + last;
  } else if (starts_with(last, "Exceeded ") && whole.output_created) {
    run.problem = "too many tags, yet an output file was created";
  }
  // A decoded table is UTF-8 whatever the input held, so that every reader opens it; so is the
  // part a capacity message leaves.
  if (run.problem.empty() && options.decode && !is_valid_utf8(whole.output)) {
    run.problem = "a decoded table that is not UTF-8";
  }
  if (run.problem.empty()) run.problem = check_inline_files(whole, content, options);
  if (!run.problem.empty()) return run;

  // Line ends, 0x1A and the byte-order mark must not depend on where a read happens to stop.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
    if (chunk == 1 && content.size() > 4096) continue;  // slow, and 7 crosses as many boundaries
    const Outcome piecewise = convert(content, options, chunk);
    if (piecewise.output != whole.output || piecewise.console != whole.console ||
        piecewise.status != whole.status || piecewise.files != whole.files) {
      run.problem = "reading " + std::to_string(chunk) + " bytes at a time gives another result";
      return run;
    }
  }

  const Outcome streamed = convert_streamed(content, options);
  if (streamed.output != whole.output || streamed.console != whole.console ||
      streamed.status != whole.status || !streamed.output_created ||
      streamed.files != whole.files) {
    run.problem = "a pipe into standard output gives another result";
    return run;
  }

  // Stretches that start and end anywhere, worked on several threads: cards, keys, messages and
  // the end of the data must not depend on where the cuts fall.
  // The tiniest stretches stay on one thread: handing thousands of them between threads costs
  // far more than the work, and the cuts are the same.
  struct Cut {
    size_t stretch_size;
    unsigned threads;
  };
  std::vector<Cut> cuts = {{content.size() / 23, cut_threads}, {content.size() / 5, cut_threads}};
  if (content.size() <= 1024) cuts.insert(cuts.end(), {{4, 1}, {13, 1}});
  for (const Cut cut : cuts) {
    RunOptions cut_options = options;
    cut_options.threads = cut.threads;
    cut_options.stretch_size = cut.stretch_size;
    const Outcome parallel = convert(content, cut_options, SIZE_MAX);
    if (parallel.output != whole.output || parallel.console != whole.console ||
        parallel.status != whole.status || parallel.files != whole.files) {
      run.problem = "stretches of " + std::to_string(cut.stretch_size) + " bytes on " +
                    std::to_string(cut.threads) + " threads give another result";
      return run;
    }
  }
  return run;
}

}  // namespace cardcsv
