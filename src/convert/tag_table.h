// Tag discovery and the column header. The table has one column for each distinct tag key of the
// file, in the order of first occurrence, so the whole file is read once before any row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/ordered_work.h"
#include "convert/read_settings.h"
#include "convert/reading_mode.h"
#include "convert/stretch_lines.h"
#include "convert/tag_index.h"
#include "text/file_system.h"
#include "text/line_file.h"

namespace cardcsv {

struct StretchSource;

// What one stretch of the first pass found: its distinct keys in order of first occurrence, with
// counting what its cards hold under each (by the same indices), and whether the data ended in
// it. It stops at one key past the capacity, which is enough to know that the file has too many.
struct KeyBatch {
  TagTable keys;
  KeyCounts counts;
  bool data_ended = false;
};

// The first pass over one stretch of the source (stretch_reader.h): every key of its lines, in
// either mode. With counting, also the number of distinct values each card has under each key,
// as the card pass will place them (and their parts, where counting asks for them). Throws
// FatalError at a failed read, with batch holding the keys found before it.
void collect_keys(const StretchSource& source, const Stretch& stretch, int max_tag_index,
                  const KeyCounts* counting, KeyBatch& batch);

// The first pass over one input: every key of the file, from every line that holds a ":",
// wherever it stands, added to table after those it holds (several inputs make one table); with
// counts, also what its cards hold under each key. Throws FatalError when the input cannot be
// opened or read, or at a key past the capacity. Stretches of the file are read on
// read.parallelism.threads threads, and merged in file order.
void discover_more_tags(FileSystem& files, const InputFile& input, const ReadSettings& read,
                        TagTable& table, KeyCounts* counts = nullptr);
// The same over one file as it stands into a new table; for the tests, as the next is.
TagTable discover_tags(FileSystem& files, const std::string& input_name, const ReadSettings& read);
// The same with the default settings but for the tag capacity and the threads.
TagTable discover_tags(FileSystem& files, const std::string& input_name,
                       int max_tag_index = MAX_TAG_INDEX, const Parallelism& parallelism = {});

// BEGIN, END, VERSION and PHOTO;... are suppressed; N becomes NAME, FN becomes FULL_NAME.
// Only where the mode hides them: the decoding reader skips inline photos where it reads them,
// so a PHOTO;... key that is left is a link and keeps its column.
HeaderNames build_captions(const TagTable& table, const ReadingMode& mode = lines_mode());

}  // namespace cardcsv
