#include "convert/tag_table.h"

#include <cstring>

#include "convert/decoded_cards.h"
#include "convert/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

template <bool Fold>
int lookup(const TagTable& table, std::string_view key) {
  if (table.buckets.empty()) return -1;
  const uint32_t hash = Fold ? hash_folded_key(key) : hash_key(key);
  const size_t mask = table.buckets.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const int index = table.buckets[at];
    if (index < 0) return -1;
    const std::string& stored = table.keys[static_cast<size_t>(index)];
    if (table.hashes[static_cast<size_t>(index)] == hash &&
        (Fold ? folded_key_equals(stored, key) : stored == key)) {
      return index;
    }
  }
}

void insert_into_buckets(TagTable& table, int index) {
  const size_t mask = table.buckets.size() - 1;
  size_t at = table.hashes[static_cast<size_t>(index)] & mask;
  while (table.buckets[at] >= 0)
    at = (at + 1) & mask;
  table.buckets[at] = index;
}

// At most half the buckets are in use, so that probe runs stay short.
void grow_buckets(TagTable& table) {
  table.buckets.assign(table.buckets.empty() ? 64 : table.buckets.size() * 2, -1);
  for (size_t i = 0; i < table.keys.size(); ++i)
    insert_into_buckets(table, static_cast<int>(i));
}

}  // namespace

bool split_property(const Line& line, std::string_view& raw_key, std::string_view& value) {
  if (line.first_colon == std::string_view::npos) return false;
  raw_key = line.text.substr(0, line.first_colon);
  value = line.text.substr(line.first_colon + 1);
  return true;
}

bool split_property(std::string_view line, std::string_view& raw_key, std::string_view& value) {
  return split_property(Line{line, line.find(':')}, raw_key, value);
}

std::optional<std::string> tag_key_of(std::string_view line) {
  std::string_view raw_key, value;
  if (!split_property(line, raw_key, value)) return std::nullopt;
  return to_upper(raw_key);
}

int find_tag(const TagTable& table, std::string_view key) {
  return lookup<false>(table, key);
}

int find_line_key(const TagTable& table, std::string_view raw_key) {
  return lookup<true>(table, raw_key);
}

int KeyFinder::find_and_remember(const TagTable& table, std::string_view raw_key) {
  const int index = lookup<true>(table, raw_key);
  if (index >= 0) {
    if (spelling.size() <= static_cast<size_t>(index)) spelling.resize(table.keys.size());
    spelling[static_cast<size_t>(index)].assign(raw_key);
  }
  if (previous >= 0) {
    const size_t at = 2 * static_cast<size_t>(previous);
    if (following.size() <= at) following.resize(2 * table.keys.size(), -1);
    following[at + 1] = following[at];
    following[at] = index;
  }
  previous = index;
  return index;
}

bool add_tag(TagTable& table, std::string_view key) {
  if (highest_index(table) + 1 > table.max_tag_index) return false;
  table.keys.emplace_back(key);
  table.hashes.push_back(hash_key(key));
  if (table.keys.size() * 2 > table.buckets.size()) {
    grow_buckets(table);
  } else {
    insert_into_buckets(table, highest_index(table));
  }
  return true;
}

namespace {

void empty_key_batch(KeyBatch& batch, int max_tag_index) {
  batch.keys = TagTable{};
  // One key past the file's capacity is all a stretch needs to find.
  batch.keys.max_tag_index = max_tag_index + 1;
  batch.data_ended = false;
}

}  // namespace

void collect_keys(const LineFile& input, uint64_t from, uint64_t to, int max_tag_index,
                  KeyBatch& batch) {
  empty_key_batch(batch, max_tag_index);
  LineFile stretch;
  if (!open_at_line_start(input, from, to, stretch)) return;
  std::string spill;
  KeyFinder finder;
  while (!at_end_of_input(stretch) && stretch.position < to) {
    std::string_view raw_key, value;
    if (!split_property(read_next_line(stretch, spill), raw_key, value)) continue;
    if (finder.find(batch.keys, raw_key) >= 0) continue;
    if (!add_tag(batch.keys, to_upper(raw_key))) return;
  }
  batch.data_ended = at_end_of_input(stretch);
}

namespace {

// The first pass of the decoding mode: the canonical key of every property, BEGIN and END for
// the markers of a card, in the order of their lines.
class KeySink : public CardSink {
 public:
  explicit KeySink(TagTable& keys) : keys_(keys) {}

  bool full() const { return full_; }

  void begin_card() override { add("BEGIN"); }
  void property(const DecodedProperty& property) override {
    // A key once added is marked beside it, so that its next property costs no lookup.
    if (*property.note >= 0) return;
    add(*property.key);
    *property.note = 1;
  }
  void end_card(bool has_end) override {
    if (has_end) add("END");
  }
  void outside_line(const DecodedProperty* property) override {
    if (property != nullptr) this->property(*property);
  }

 private:
  void add(const std::string& key) {
    if (!full_ && find_tag(keys_, key) < 0 && !add_tag(keys_, key)) full_ = true;
  }

  TagTable& keys_;
  bool full_ = false;
};

}  // namespace

[[gnu::flatten]] void collect_decoded_keys(const LineFile& input, uint64_t from, uint64_t to,
                                           int max_tag_index, const std::string& input_encoding,
                                           KeyBatch& batch) {
  empty_key_batch(batch, max_tag_index);
  LineFile stretch;
  if (!open_at_line_start(input, from, to, stretch)) return;
  DecodedCards cards(stretch, to, input_encoding, false);
  if (from > 0 && !cards.skip_to_first_card(from)) return;
  KeySink sink(batch.keys);
  while (!sink.full() && cards.next(sink)) {
  }
  // One key past the capacity is all a stretch needs to find; the data did not end in it then.
  batch.data_ended = !sink.full() && cards.data_ended();
}

TagTable discover_tags(FileSystem& files, const std::string& input_name, int max_tag_index,
                       const Parallelism& parallelism) {
  PassSettings settings;
  settings.max_tag_index = max_tag_index;
  settings.parallelism = parallelism;
  return discover_tags(files, input_name, settings);
}

TagTable discover_tags(FileSystem& files, const std::string& input_name,
                       const PassSettings& settings) {
  TagTable table;
  table.max_tag_index = settings.max_tag_index;
  discover_more_tags(files, input_name, settings, table);
  return table;
}

void discover_more_tags(FileSystem& files, const std::string& input_name,
                        const PassSettings& settings, TagTable& table) {
  const int max_tag_index = settings.max_tag_index;
  const Parallelism& parallelism = settings.parallelism;
  LineFile input = open_input(files, input_name);
  if (input.open_failed) throw input_error("Can't open input file", input_name);

  work_stretches<KeyBatch>(
      input.length, parallelism,
      [&](const Stretch& stretch, KeyBatch& batch) {
        if (settings.decode) {
          collect_decoded_keys(input, stretch.from, stretch.to, max_tag_index,
                               settings.input_encoding, batch);
        } else {
          collect_keys(input, stretch.from, stretch.to, max_tag_index, batch);
        }
      },
      [&](const KeyBatch& batch) {
        for (const std::string& key : batch.keys.keys) {
          if (find_tag(table, key) < 0 && !add_tag(table, key)) {
            throw FatalError(FailureKind::KeyCapacity,
                             "Exceeded " + to_decimal(max_tag_index) + " Tags.");
          }
        }
        return !batch.data_ended;
      });
  close_file(input);
}

HeaderNames build_captions(const TagTable& table, bool decode) {
  HeaderNames captions;
  captions.reserve(table.keys.size());
  for (const std::string& key : table.keys) {
    std::string caption = key;
    if (caption == "BEGIN") caption.clear();
    if (caption == "END") caption.clear();
    if (caption == "VERSION") caption.clear();
    if (caption == "N") caption = "NAME";
    if (caption == "FN") caption = "FULL_NAME";
    if (!decode && caption.compare(0, 6, "PHOTO;") == 0) caption.clear();
    captions.push_back(std::move(caption));
  }
  return captions;
}

}  // namespace cardcsv
