#include "convert/tag_table.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "convert/fatal_error.h"
#include "convert/inline_file_writer.h"
#include "convert/normalise.h"
#include "convert/stretch_reader.h"
#include "text/line_file.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// The first pass over one stretch, in either mode: every key in the order of its lines (the
// markers' too), and with counting what each card holds under each key.
class KeySink {
 public:
  KeySink(KeyBatch& batch, const ReadingMode& mode, bool counting)
      : batch_(batch),
        keys_(batch.keys),
        mode_(mode),
        counting_(counting),
        deferring_(counting && batch.counts.pool_of && !batch.counts.per_key &&
                   !batch.counts.with_parts) {}

  bool stopped() const { return full_; }
  bool wants_values() const { return counting_; }

  template <typename Property>
  void begin_card(const Property& marker) {
    add(marker);
    if (!counting_) return;
    if constexpr (Property::kKeepsMarks) {
      clear_marked_card(card_);
    } else {
      clear_card(card_);
    }
  }

  template <typename Property>
  void property(const Property& property) {
    const int index = add(property);
    if (!counting_ || index < 0 || !counted(index)) return;
    if constexpr (Property::kKeepsMarks) {
      if (deferring_) return keep_deferred(index, property, false);
    }
    count(index, property);
  }

  // Only the values that are counted are read, and those deferred only once their card is read.
  template <typename Property>
  bool wants_values_of(const Property& property) const {
    const int index = property.column(keys_);
    return counting_ && !deferring_ && index >= 0 && counted(index);
  }
  template <typename Property>
  bool defers_values_of(const Property& property) const {
    const int index = property.column(keys_);
    return deferring_ && index >= 0 && counted(index);
  }

  // A line of a deferred key after its first, told as read: it waits for its card's end as the
  // first did, and a line without ":" is joined to it as the card pass joins one to the line
  // before. True where it is kept so.
  template <typename Property>
  bool known_property(const Property& property) {
    const int index = property.column(keys_);
    if (index < 0) return false;
    keep_deferred(index, property, true);
    return true;
  }
  void known_continuation(std::string_view continuation) {
    // A line joined to is copied first, where it still lay in the input.
    Deferred& last = deferred_.back();
    if (last.at == Deferred::kInPlace) {
      last.at = deferred_text_.size();
      deferred_text_.append(last.property.line);
    }
    // As a held line is joined: a backslash at its end goes on as a line break.
    if (last.size > 0 && deferred_text_.back() == '\\') deferred_text_.back() = '\n';
    deferred_text_.append(continuation);
    last.size += continuation.size();
  }

  // An inline value has a column where it is written to a file, and one value of its own in
  // the card: the card pass gives each file a path of its own, however alike two values are.
  // A blank one makes no file and no value; one that does not decode is kept as its text, which
  // may be another value's.
  template <typename Property>
  void inline_value(const Property& property) {
    if (!mode_.writes_inline_files) return;
    const int index = add(property);
    if (!counting_ || index < 0 || !counted(index)) return;
    const std::string_view text = property.inline_text();
    if (trim(text).empty()) return;
    if (!inline_value_decodes(text)) return count(index, property);
    inline_number_ = inline_number_ + 1;
    place_marked_value(card_, index, "\x01" + to_decimal(inline_number_), 0, "");
  }

  template <typename Property>
  void end_card(const Property* marker) {
    if (marker != nullptr) add(*marker);
    if (!counting_) return;
    // Ordered as the card pass orders it, so that each value number's parts are counted where
    // its row will show them.
    if constexpr (Property::kKeepsMarks) {
      if (batch_.counts.with_parts) order_preferred_first(card_);
      if (deferring_) count_deferred();
    }
    count_card_values(card_, batch_.counts);
    if (batch_.counts.pool_of) count_card_pools(card_, pools_, batch_.counts, in_pool_);
  }

  template <typename Property>
  void outside_line(const Property* line) {
    if (line != nullptr) add(*line);
  }

 private:
  // The key's index, added if it is new; -1 once the table is full.
  template <typename Property>
  int add(const Property& property) {
    const int index = property.column(keys_);
    if (index >= 0 || full_) return index;
    if (!add_tag(keys_, property.key())) {
      full_ = true;
      return -1;
    }
    if (counting_) {
      card_.tags.resize(keys_.keys.size());
      rules_.push_back(value_rule(keys_.keys.back(), mode_));
      pools_.push_back(batch_.counts.pool_of ? batch_.counts.pool_of(keys_.keys.back()) : -1);
    }
    return highest_index(keys_);
  }

  // Whether the counts want the key's values: every key's, or only those of the pools.
  bool counted(int index) const {
    return batch_.counts.per_key || pools_[static_cast<size_t>(index)] >= 0;
  }

  // Places the value as the card pass will, so that the counts are the card pass's.
  template <typename Property>
  void count(int index, const Property& property) {
    notes_.clear();
    const ValueRule rule = rules_[static_cast<size_t>(index)];
    std::string_view value = property.value(notes_);
    // Kept where it lies when the card pass would keep it so: its bytes stay put until the card
    // ends, and copying every counted value would cost the pass more than reading it.
    const bool kept = rule == ValueRule::Keep && property.keep_value(value);
    if (!kept) value = apply_rule(rule, value, scratch_);
    // Placed as the card pass places it, marks and all, so that its duplicates are the same.
    Placement placement = Placement::Stored;
    if constexpr (Property::kKeepsMarks) {
      placement =
          place_marked_value(card_, index, value, property.preference(), property.label(), kept);
    } else {
      placement = kept ? place_kept_value(card_, index, value) : place_value(card_, index, value);
    }
    if (placement == Placement::Stored && !value.empty() && batch_.counts.with_parts &&
        property.parts(parts_)) {
      keep_parts(card_, index, parts_.text, parts_.spans);
    }
  }

  // A counted value waits for its card's end, its line where the reader read it if it stays put
  // until then, else copied: only a card whose lines of a pool outnumber the most values of that
  // pool so far can raise that count, and only such a pool's values are decoded and placed
  // (de-duplicating only lowers a count). Its pool's lines are counted as they come, so that a
  // card that cannot raise a count is let go at its end without a second look at its lines.
  // Decoding at the card's end gives what the card pass gives: a line handed on as it is read
  // never reads the card's charset, and a line kept until the card's end is decoded there in both
  // passes. The parsed key and the label the property points to stay until then: the reader
  // bounds its spellings and clears its labels only as the next card starts.
  template <typename Property>
  void keep_deferred(int index, const Property& property, bool told) {
    const DecodedProperty& read = property.property();
    const bool in_place = property.keep_value(read.line);
    deferred_.push_back(Deferred{read, index, in_place ? Deferred::kInPlace : deferred_text_.size(),
                                 read.line.size(), told});
    if (!in_place) deferred_text_.append(read.line);
    if (!deferred_reader_) deferred_reader_.emplace(property.moved_to(no_property_));
    add_lines(index, 1);
  }

  void add_lines(int index, size_t lines) {
    const auto pool = static_cast<size_t>(pools_[static_cast<size_t>(index)]);
    if (lines_in_pool_.size() <= pool) lines_in_pool_.resize(pool + 1);
    if (lines_in_pool_[pool] == 0) pools_with_lines_.push_back(pool);
    lines_in_pool_[pool] += lines;
    if (lines_in_pool_[pool] > most_in_pool(pool)) raises_count_ = true;
  }
  size_t most_in_pool(size_t pool) const {
    return pool < batch_.counts.most_in_pool.size() ? batch_.counts.most_in_pool[pool] : 0;
  }

  void count_deferred() {
    // The inline values the card holds already count whole: each is a value of its own.
    for (const int touched : card_.touched) {
      if (pools_[static_cast<size_t>(touched)] >= 0)
        add_lines(touched, card_.tags[static_cast<size_t>(touched)].used);
    }
    if (raises_count_) decode_deferred();
    for (const size_t pool : pools_with_lines_)
      lines_in_pool_[pool] = 0;
    pools_with_lines_.clear();
    raises_count_ = false;
    deferred_.clear();
    deferred_text_.clear();
  }

  // The lines of each pool whose lines outnumber its most values so far, decoded and placed.
  void decode_deferred() {
    for (Deferred& value : deferred_) {
      const auto pool = static_cast<size_t>(pools_[static_cast<size_t>(value.index)]);
      if (lines_in_pool_[pool] <= most_in_pool(pool)) continue;
      DecodedProperty& kept = value.property;
      if (value.at != Deferred::kInPlace)
        kept.line = std::string_view(deferred_text_).substr(value.at, value.size);
      const DecodedEvent event = deferred_reader_->moved_to(kept);
      // A line told as read may hold a data: URL, which the card pass takes as inline binary.
      if (value.told && event.inline_binary()) {
        inline_value(event);
      } else {
        count(value.index, event);
      }
    }
  }

  struct Deferred {
    static constexpr size_t kInPlace = static_cast<size_t>(-1);
    DecodedProperty property;
    int index;
    size_t at;  // of its line in deferred_text_, or kInPlace
    size_t size;
    bool told;  // by known_property
  };

  KeyBatch& batch_;
  TagTable& keys_;
  const ReadingMode& mode_;
  const bool counting_;
  const bool deferring_;
  bool full_ = false;
  CardValues card_ = make_card_values(0, kUnlimitedIndex);
  std::vector<ValueRule> rules_;  // per key, when counting
  std::vector<int> pools_;        // per key, when counting by pools
  std::vector<size_t> in_pool_;   // the current card's values per pool
  std::vector<DecodeMessage> notes_;
  std::string scratch_;
  ValueParts parts_;
  int64_t inline_number_ = 0;  // of the inline values counted, so that none is a duplicate
  std::vector<Deferred> deferred_;
  std::string deferred_text_;
  // What makes the events of deferred properties: the reader of this stretch.
  std::optional<DecodedEvent> deferred_reader_;
  DecodedProperty no_property_;
  std::vector<size_t> lines_in_pool_;     // the card's lines per pool so far; 0 between cards
  std::vector<size_t> pools_with_lines_;  // the pools whose count is not 0, each once
  bool raises_count_ = false;             // some pool's lines outnumber its most values so far
};

}  // namespace

void collect_keys(const StretchSource& source, const Stretch& stretch, int max_tag_index,
                  const KeyCounts* counting, KeyBatch& batch) {
  batch.keys = TagTable{};
  // One key past the file's capacity is all a stretch needs to find.
  batch.keys.max_tag_index = max_tag_index + 1;
  batch.counts = KeyCounts{};
  batch.counts.with_parts = counting != nullptr && counting->with_parts;
  if (counting != nullptr) {
    batch.counts.pool_of = counting->pool_of;
    batch.counts.per_key = counting->per_key;
  }
  KeySink sink(batch, *source.mode, counting != nullptr);
  batch.data_ended = read_stretch(source, stretch, sink);
}

TagTable discover_tags(FileSystem& files, const std::string& input_name, int max_tag_index,
                       const Parallelism& parallelism) {
  ReadSettings read;
  read.max_tag_index = max_tag_index;
  read.parallelism = parallelism;
  return discover_tags(files, input_name, read);
}

TagTable discover_tags(FileSystem& files, const std::string& input_name, const ReadSettings& read) {
  TagTable table;
  table.max_tag_index = read.max_tag_index;
  discover_more_tags(files, InputFile{input_name, ""}, read, table);
  return table;
}

namespace {

// Adds the keys a stretch found to the table, in their order, and their counts; throws at a key
// past the capacity.
void merge_keys(const KeyBatch& batch, int max_tag_index, TagTable& table, KeyCounts* counts) {
  for (size_t i = 0; i < batch.keys.keys.size(); ++i) {
    const std::string& key = batch.keys.keys[i];
    int index = find_tag(table, key);
    if (index < 0) {
      if (!add_tag(table, key)) {
        throw FatalError(FailureKind::KeyCapacity,
                         "Exceeded " + to_decimal(max_tag_index) + " Tags.");
      }
      index = highest_index(table);
    }
    if (counts != nullptr) merge_key_count(*counts, static_cast<size_t>(index), batch.counts, i);
  }
  if (counts == nullptr) return;
  const std::vector<size_t>& pools = batch.counts.most_in_pool;
  if (counts->most_in_pool.size() < pools.size()) counts->most_in_pool.resize(pools.size());
  for (size_t p = 0; p < pools.size(); ++p)
    counts->most_in_pool[p] = std::max(counts->most_in_pool[p], pools[p]);
}

}  // namespace

void discover_more_tags(FileSystem& files, const InputFile& input, const ReadSettings& read,
                        TagTable& table, KeyCounts* counts) {
  LineFile file = open_input(files, input.name);
  if (file.open_failed) throw input_error("Can't open input file", input.name);
  const StretchSource source{&file, read.mode, input.encoding};
  work_stretches<KeyBatch>(
      file.length, read.parallelism,
      [&](const Stretch& stretch, KeyBatch& batch) {
        collect_keys(source, stretch, read.max_tag_index, counts, batch);
      },
      [&](const KeyBatch& batch) {
        merge_keys(batch, read.max_tag_index, table, counts);
        return !batch.data_ended;
      });
  close_file(file);
}

HeaderNames build_captions(const TagTable& table, const ReadingMode& mode) {
  HeaderNames captions;
  captions.reserve(table.keys.size());
  for (const std::string& key : table.keys) {
    std::string caption = key;
    if (caption == "BEGIN") caption.clear();
    if (caption == "END") caption.clear();
    if (caption == "VERSION") caption.clear();
    if (caption == "N") caption = "NAME";
    if (caption == "FN") caption = "FULL_NAME";
    if (mode.hides_photo_keys && caption.compare(0, 6, "PHOTO;") == 0) caption.clear();
    captions.push_back(std::move(caption));
  }
  return captions;
}

}  // namespace cardcsv
