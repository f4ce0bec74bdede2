#include "convert/card_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>

#include "convert/csv_field.h"
#include "convert/fatal_error.h"
#include "convert/import_layout.h"
#include "convert/normalise.h"
#include "convert/stretch_reader.h"
#include "convert/table_format.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// What the card pass needs to name a card's files and seat them.
void plan_inline_files(const TagTable& table, const TableLayout& layout, CardContext& context) {
  context.full_name_tag = find_tag(table, "FN");
  context.name_tag = find_tag(table, "N");
  context.unseated_files.assign(table.keys.size(), -1);
  if (layout.import == nullptr) return;
  const ImportPlan& plan = *layout.import;
  for (size_t i = 0; i < table.keys.size() && i < plan.pool_of_tag.size(); ++i) {
    const int pool = plan.pool_of_tag[i];
    if (pool >= 0 && plan.target->pools[static_cast<size_t>(pool)].links_only) {
      context.unseated_files[i] = static_cast<int>(plan.property_of_tag[i]);
    }
  }
}

}  // namespace

CardContext make_card_context(const TagTable& table, const ReadSettings& read,
                              const TableLayout& layout) {
  CardContext context;
  context.table = &table;
  context.layout = &layout;
  for (size_t i = 0; i < table.keys.size(); ++i) {
    const bool left_out = i < layout.left_out.size() && layout.left_out[i];
    context.rules.push_back(left_out ? ValueRule::Drop : value_rule(table.keys[i], *read.mode));
  }
  context.keeps_parts.assign(table.keys.size(), false);
  for (size_t i = 0; i < layout.keeps_parts.size() && i < table.keys.size(); ++i) {
    context.keeps_parts[i] = layout.keeps_parts[i];
    context.keeps_any_parts = context.keeps_any_parts || layout.keeps_parts[i];
  }
  context.max_slot_index = read.max_slot_index;
  context.parallelism = read.parallelism;
  if (read.mode->writes_inline_files) plan_inline_files(table, layout, context);
  return context;
}

namespace {

// What the cards of a stretch become: each card's values, then its row, and the messages.
class CardRows {
 public:
  CardRows(const CardContext& context, CardBatch& batch)
      : context_(context),
        batch_(batch),
        card_(make_card_values(context.table->keys.size(), context.max_slot_index)),
        writer_(*context.layout, &batch.unplaced) {}

  void clear() { clear_card(card_); }
  void clear_marked() { clear_marked_card(card_); }

  // Places value under the tag at index, after the tag's value rule (never Drop: a key left out
  // is not read); with Kept, a value the rule leaves as it is stays where it lies; true when the
  // card holds one more value. Small, so that it inlines into the line loops: what is rare lies
  // in report.
  template <bool Kept>
  bool store(int index, ValueRule rule, std::string_view value) {
    Placement placement;
    if (Kept && rule == ValueRule::Keep) {
      placement = place_kept_value(card_, index, value);
    } else {
      value = apply_rule(rule, value, scratch_);
      placement = place_value(card_, index, value);
    }
    if (placement != Placement::Stored) report(placement, index, value);
    return placement == Placement::Stored && !value.empty();
  }

  // The parts of the value just stored, where the layout shows them.
  template <typename Property>
  void keep_parts_of(int index, const Property& property) {
    if (!context_.keeps_parts[static_cast<size_t>(index)]) return;
    if (card_.tags[static_cast<size_t>(index)].used == 0) return;
    // Nearly every value's parts lie in its line as read, which stays put until the card ends:
    // they go straight to the card's parts.
    const size_t first = card_.parts.size();
    if (property.parts_in_place(card_.parts)) return keep_appended_parts(card_, index, first);
    if (property.parts(parts_)) keep_parts(card_, index, parts_.text, parts_.spans);
  }

  // The parts a logged value kept, for the row written where the rows are handed on.
  void keep_logged_parts(int index, const ValueParts& parts) {
    keep_parts(card_, index, parts.text, parts.spans);
  }

  // The same for a decoded value, with its marks.
  bool store_marked(int index, ValueRule rule, std::string_view value, bool kept,
                    uint32_t preference, std::string_view label) {
    kept = kept && rule == ValueRule::Keep;
    if (!kept) value = apply_rule(rule, value, scratch_);
    const Placement placement = place_marked_value(card_, index, value, preference, label, kept);
    if (placement != Placement::Stored) report(placement, index, value);
    return placement == Placement::Stored && !value.empty();
  }

  // The preferred values first, once the card is whole.
  void order_values() { order_preferred_first(card_); }

  void write_row() {
    reserve_for_large_row();
    writer_.append_row(card_, batch_.rows);
    batch_.rows.append("\r\n", 2);
    ++batch_.row_count;
  }

 private:
  // A duplicate is told and dropped; a value past the slots ends the run.
  [[gnu::noinline]] void report(Placement placement, int index, std::string_view value) {
    if (placement == Placement::Full) {
      throw FatalError(FailureKind::ValueCapacity,
                       "Not enough entries per tag: " + to_decimal(context_.max_slot_index));
    }
    const std::string& key = context_.table->keys[static_cast<size_t>(index)];
    batch_.messages.push_back(
        CardMessage{batch_.row_count,
                    "Duplicate value removed: [" + key + "] = [" + std::string(value) + "]", ""});
  }

  // A row many times the size of a buffer (a long line's value) gets its room at once: growing
  // the rows as it is written would copy them and hold them twice meanwhile. Room that no byte
  // is written to costs no memory, so the bound may be generous: each value quoted with all its
  // bytes doubled, and a few separators for each column and value.
  void reserve_for_large_row() {
    if (card_.value_bytes < kLargeLineSize) return;
    batch_.rows.reserve(batch_.rows.size() + 2 * card_.value_bytes +
                        4 * (card_.value_count + card_.tags.size()) + 2);
  }

  const CardContext& context_;
  CardBatch& batch_;
  CardValues card_;
  TableWriter writer_;
  std::string scratch_;
  ValueParts parts_;
};

// Both passes take keys the same way, so a key the table lacks means the file changed between.
[[noreturn]] void throw_missing_key(std::string_view key) {
  throw FatalError(FailureKind::Input, "Can't find tag: [" + std::string(key) + "]");
}

// The card pass over one stretch, in either mode: each card's values under their keys' columns,
// then its row; and what decoding had to say, once per stretch for what is told once per run.
class RowSink {
 public:
  RowSink(const CardContext& context, CardBatch& batch)
      : context_(context), table_(*context.table), batch_(batch), rows_(context, batch) {}

  static constexpr bool stopped() { return false; }
  static constexpr bool wants_values() { return true; }

  template <typename Property>
  void begin_card(const Property&) {
    if constexpr (Property::kKeepsMarks) {
      rows_.clear_marked();
    } else {
      rows_.clear();
    }
    if (logging_) start_log();
  }

  template <typename Property>
  void property(const Property& property) {
    const int index = property.column(table_);
    if (index < 0) throw_missing_key(property.key());
    // A key left out is not read: its value is not even decoded.
    const ValueRule rule = context_.rules[static_cast<size_t>(index)];
    if (rule == ValueRule::Drop) {
      if constexpr (Property::kKeepsMarks) {
        if (logging_) note_dropped_name(index, property);
      }
      return;
    }
    if constexpr (Property::kTellsMessages) notes_.clear();
    const std::string_view value = property.value(notes_);
    if constexpr (Property::kTellsMessages) {
      if (!notes_.empty()) tell(notes_);
    }
    const bool kept = property.keep_value(value);
    if constexpr (Property::kKeepsMarks) {
      const bool stored =
          rows_.store_marked(index, rule, value, kept, property.preference(), property.label());
      if (logging_) log_value(index, rule, value, property);
      if (stored && context_.keeps_any_parts) rows_.keep_parts_of(index, property);
    } else if (kept) {
      rows_.store<true>(index, rule, value);
    } else {
      rows_.store<false>(index, rule, value);
    }
  }

  // An inline binary value: written to a file under --photos, else counted.
  template <typename Property>
  [[gnu::noinline]] void inline_value(const Property& property) {
    if (!logging_) {
      ++batch_.inline_skipped;
      return;
    }
    const int index = property.column(table_);
    if (index < 0) throw_missing_key(property.key());
    const ValueRule rule = context_.rules[static_cast<size_t>(index)];
    if (rule == ValueRule::Drop || trim(property.inline_text()).empty()) return;
    PendingFile file;
    if (!context_.inline_files->write(property.inline_text(), property.declared_type(),
                                      property.property_name(), file)) {
      keep_undecoded(index, rule, property);
      return;
    }
    files_.push_back(std::move(file));
    const int unseated = context_.unseated_files[static_cast<size_t>(index)];
    if (unseated >= 0) {
      count_unseated_file(static_cast<size_t>(unseated));
      return;
    }
    LoggedValue& logged = log_.emplace_back();
    logged.index = index;
    logged.rule = rule;
    logged.preference = property.preference();
    logged.label = property.label();
    logged.file = static_cast<int>(files_.size() - 1);
    // The path takes its slot now, as it will where the row is written, so that a card with a
    // value too many ends the run at that card, wherever the stretches are cut.
    ++inline_number_;
    rows_.store_marked(index, ValueRule::Keep, "\x01" + to_decimal(inline_number_), false, 0, "");
  }

  template <typename Property>
  void end_card(const Property*) {
    if (logging_ && !files_.empty()) return defer_row();
    if constexpr (Property::kKeepsMarks) rows_.order_values();
    rows_.write_row();
  }

  template <typename Property>
  void outside_line(const Property*) {}

  // What the decoding reader says of the lines it read otherwise than as they stand.
  void reading_note(DecodeMessage&& note) {
    notes_.clear();
    notes_.push_back(std::move(note));
    tell(notes_);
  }

 private:
  void start_log() {
    log_.clear();
    files_.clear();
    full_name_.clear();
    name_.clear();
  }

  // Each value as it was placed, so that a card with files can be placed again where the rows
  // are handed on; and the card's name, for its files.
  template <typename Property>
  [[gnu::noinline]] void log_value(int index, ValueRule rule, std::string_view value,
                                   const Property& property) {
    note_name(index, value);
    LoggedValue& logged = log_.emplace_back();
    logged.index = index;
    logged.rule = rule;
    logged.value = value;
    logged.preference = property.preference();
    logged.label = property.label();
    logged.has_parts = context_.keeps_parts[static_cast<size_t>(index)] && property.parts(parts_);
    if (logged.has_parts) logged.parts = parts_;
  }

  void note_name(int index, std::string_view value) {
    if (index == context_.full_name_tag && full_name_.empty()) full_name_ = trim(value);
    if (index == context_.name_tag && name_.empty()) name_ = trim(value);
  }

  // A name left out of the table still names the card's files.
  template <typename Property>
  void note_dropped_name(int index, const Property& property) {
    if (index != context_.full_name_tag && index != context_.name_tag) return;
    std::vector<DecodeMessage> unused;  // told where its column is shown
    note_name(index, property.value(unused));
  }

  // A value that does not decode stays as its text, read as any other value is (so that the
  // table stays UTF-8), with a word for the first row of the run.
  template <typename Property>
  void keep_undecoded(int index, ValueRule rule, const Property& property) {
    if (noted_.insert("inline not decoded").second) {
      CardMessage message{batch_.row_count, "Inline value not decoded, kept as text: row ",
                          "inline not decoded"};
      message.names_row = true;
      batch_.messages.push_back(std::move(message));
    }
    notes_.clear();
    const std::string_view text = property.value(notes_);
    if (!notes_.empty()) tell(notes_);
    const bool stored =
        rows_.store_marked(index, rule, text, false, property.preference(), property.label());
    if (stored && context_.keeps_any_parts) rows_.keep_parts_of(index, property);
    log_value(index, rule, text, property);
  }

  void count_unseated_file(size_t property) {
    if (batch_.unplaced.size() <= property) batch_.unplaced.resize(property + 1);
    ++batch_.unplaced[property];
  }

  // The card's row waits for its files' names: it takes its place among the rows, unwritten.
  void defer_row() {
    DeferredRow& row = batch_.deferred.emplace_back();
    row.at = batch_.rows.size();
    row.row = batch_.row_count++;
    row.card_name = !full_name_.empty() ? full_name_ : name_;
    row.files = std::move(files_);
    row.values = std::move(log_);
    files_.clear();
    log_.clear();
  }

  [[gnu::noinline]] void tell(std::vector<DecodeMessage>& notes) {
    for (DecodeMessage& note : notes) {
      if (!noted_.insert(note.once_key).second) continue;
      batch_.messages.push_back(CardMessage{batch_.row_count, std::move(note.text),
                                            std::move(note.once_key), note.line_at});
    }
  }

  const CardContext& context_;
  const TagTable& table_;
  CardBatch& batch_;
  CardRows rows_;
  std::vector<DecodeMessage> notes_;
  std::set<std::string> noted_;  // the once-a-run messages this stretch already has
  int64_t inline_number_ = 0;    // of the files placed, so that no two stand-ins are equal
  // Under --photos: the card's values as placed, its files, and its names.
  const bool logging_ = context_.inline_files != nullptr;
  std::vector<LoggedValue> log_;
  std::vector<PendingFile> files_;
  std::string full_name_;
  std::string name_;
  ValueParts parts_;
};

void add_counts(std::vector<int64_t>& into, const std::vector<int64_t>& counts) {
  if (into.size() < counts.size()) into.resize(counts.size());
  for (size_t i = 0; i < counts.size(); ++i)
    into[i] += counts[i];
}

void empty_batch(CardBatch& batch) {
  batch.rows.clear();
  batch.row_count = 0;
  batch.messages.clear();
  batch.data_ended = false;
  batch.unplaced.clear();
  batch.inline_skipped = 0;
  batch.deferred.clear();
}

// The rows of the cards with files, written where the rows are handed on in file order: each
// file named for its row, and the card's values placed again with the files' paths among them.
class DeferredRows {
 public:
  explicit DeferredRows(const CardContext& context) : context_(context), rows_(context, own_) {}

  // The row, with its line end, of the card that is row number (from 1) of the table; what its
  // layout found no seat for is added to unplaced.
  const std::string& write(DeferredRow& row, int64_t number, std::vector<int64_t>* unplaced) {
    own_.rows.clear();
    own_.unplaced.clear();
    std::vector<std::string> paths;
    for (PendingFile& file : row.files)
      paths.push_back(context_.inline_files->place(file, number, row.card_name));
    rows_.clear_marked();
    for (const LoggedValue& value : row.values) {
      const std::string_view text =
          value.file >= 0 ? std::string_view(paths[static_cast<size_t>(value.file)]) : value.value;
      const bool stored =
          rows_.store_marked(value.index, value.rule, text, false, value.preference, value.label);
      if (stored && value.has_parts) rows_.keep_logged_parts(value.index, value.parts);
    }
    rows_.order_values();
    rows_.write_row();
    if (unplaced != nullptr) add_counts(*unplaced, own_.unplaced);
    // Its duplicates were told where the card was read.
    own_.messages.clear();
    return own_.rows;
  }

 private:
  const CardContext& context_;
  CardBatch own_;
  CardRows rows_;
};

}  // namespace

void convert_stretch(const StretchSource& source, const Stretch& stretch,
                     const CardContext& context, CardBatch& batch) {
  empty_batch(batch);
  RowSink sink(context, batch);
  batch.data_ended = read_stretch(source, stretch, sink);
}

int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console,
                      const Parallelism& parallelism) {
  ReadSettings read;
  read.max_slot_index = max_slot_index;
  read.parallelism = parallelism;
  const TableLayout layout = plan_default_table(captions, FormulaEscape::None);
  const StretchSource source{&input, read.mode, ""};
  return convert_cards(source, make_card_context(table, read, layout), output, CardProgress{},
                       console);
}

namespace {

// The console lines of the card pass, told as the stretches are handed on in file order: each
// stretch's messages at the row they came after (once per input for those told once), and
// "N written." after every tenth row of the run.
class CardPassConsole {
 public:
  CardPassConsole(const LineFile& input, const CardProgress& progress, Console& console)
      : input_(input), progress_(progress), console_(console), rows_(progress.first_row) {}

  // The stretch's messages, each after the "N written." lines of the rows before it.
  void tell_messages(const CardBatch& batch) {
    counted_ = 0;
    for (const CardMessage& message : batch.messages) {
      if (!message.once_key.empty() && !shown_once_.insert(message.once_key).second) continue;
      count_rows(message.rows_before - counted_);
      counted_ = message.rows_before;
      if (message.names_row) {
        print_message(console_, message.text + to_decimal(rows_ + 1));
      } else if (message.line_at == DecodeMessage::kNoLine) {
        print_message(console_, message.text);
      } else {
        // Counted here, for the one message of its kind that is shown.
        const uint64_t line = physical_line_number(input_, message.line_at);
        print_message(console_, message.text + to_decimal(static_cast<int64_t>(line)));
      }
    }
  }

  // The stretch's rows after its last message, once they are written.
  void count_rest(const CardBatch& batch) { count_rows(batch.row_count - counted_); }

  int64_t rows() const { return rows_; }

 private:
  void count_rows(int64_t count) {
    const int64_t last = rows_ + count;
    if (progress_.lines) {
      for (int64_t tenth = (rows_ / 10 + 1) * 10; tenth <= last; tenth += 10)
        print_written(tenth);
    }
    rows_ = last;
  }

  // "N written.", put together without an allocation: one is told every tenth row.
  void print_written(int64_t rows) {
    char line[32];
    char* end = std::to_chars(line, line + 20, rows).ptr;
    std::memcpy(end, " written.", 9);
    print_message(console_, std::string_view(line, static_cast<size_t>(end + 9 - line)));
  }

  const LineFile& input_;
  const CardProgress& progress_;
  Console& console_;
  int64_t rows_;
  int64_t counted_ = 0;  // of the stretch told last
  std::set<std::string> shown_once_;
};

// The stretch's rows to the output, those of cards with files written here; first_row: the
// rows of the table before the stretch's.
void write_rows(CardBatch& batch, int64_t first_row, DeferredRows* deferred,
                std::vector<int64_t>* unplaced, LineFile& output) {
  size_t at = 0;
  for (DeferredRow& row : batch.deferred) {
    write_lines(output, std::string_view(batch.rows).substr(at, row.at - at));
    write_lines(output, deferred->write(row, first_row + row.row + 1, unplaced));
    at = row.at;
  }
  write_lines(output, std::string_view(batch.rows).substr(at));
  if (output.write_failed) throw output_error("Can't write output file", output.name);
}

}  // namespace

int64_t convert_cards(const StretchSource& source, const CardContext& context, LineFile& output,
                      const CardProgress& progress, Console& console) {
  CardPassConsole lines(*source.input, progress, console);
  std::unique_ptr<DeferredRows> deferred;
  if (context.inline_files != nullptr) deferred = std::make_unique<DeferredRows>(context);
  work_stretches<CardBatch>(
      source.input->length, context.parallelism,
      [&](const Stretch& stretch, CardBatch& batch) {
        convert_stretch(source, stretch, context, batch);
        batch.through = stretch.to;
      },
      [&](CardBatch& batch) {
        const int64_t first_row = lines.rows();
        lines.tell_messages(batch);
        write_rows(batch, first_row, deferred.get(), progress.unplaced, output);
        if (progress.inline_skipped != nullptr) *progress.inline_skipped += batch.inline_skipped;
        lines.count_rest(batch);
        if (progress.unplaced != nullptr) add_counts(*progress.unplaced, batch.unplaced);
        if (progress.on_stretch) progress.on_stretch(batch.through, lines.rows());
        return !batch.data_ended;
      });
  return lines.rows() - progress.first_row;
}

}  // namespace cardcsv
