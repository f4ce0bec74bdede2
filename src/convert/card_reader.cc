#include "convert/card_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "convert/csv_field.h"
#include "convert/fatal_error.h"
#include "convert/normalise.h"
#include "convert/stretch_reader.h"
#include "convert/table_format.h"
#include "text/text.h"

namespace cardcsv {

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
    if (!context_.keeps_parts[static_cast<size_t>(index)] || !property.parts(parts_)) return;
    keep_parts(card_, index, parts_.text, parts_.spans);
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
  }

  template <typename Property>
  void property(const Property& property) {
    const int index = property.column(table_);
    if (index < 0) throw_missing_key(property.key());
    // A key left out is not read: its value is not even decoded.
    const ValueRule rule = context_.rules[static_cast<size_t>(index)];
    if (rule == ValueRule::Drop) return;
    if constexpr (Property::kTellsMessages) {
      notes_.clear();
      const std::string_view value = property.value(notes_);
      if (!notes_.empty()) tell(notes_);
      const bool kept = property.keep_value(value);
      bool stored = false;
      if constexpr (Property::kKeepsMarks) {
        stored =
            rows_.store_marked(index, rule, value, kept, property.preference(), property.label());
      } else {
        stored =
            kept ? rows_.store<true>(index, rule, value) : rows_.store<false>(index, rule, value);
      }
      if (stored && context_.keeps_any_parts) rows_.keep_parts_of(index, property);
    } else {
      const std::string_view value = property.value(notes_);
      if (property.keep_value(value)) {
        rows_.store<true>(index, rule, value);
      } else {
        rows_.store<false>(index, rule, value);
      }
    }
  }

  template <typename Property>
  void end_card(const Property*) {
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
};

void empty_batch(CardBatch& batch) {
  batch.rows.clear();
  batch.row_count = 0;
  batch.messages.clear();
  batch.data_ended = false;
  batch.unplaced.clear();
}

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
      if (message.line_at == DecodeMessage::kNoLine) {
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

void add_counts(std::vector<int64_t>& into, const std::vector<int64_t>& counts) {
  if (into.size() < counts.size()) into.resize(counts.size());
  for (size_t i = 0; i < counts.size(); ++i)
    into[i] += counts[i];
}

}  // namespace

int64_t convert_cards(const StretchSource& source, const CardContext& context, LineFile& output,
                      const CardProgress& progress, Console& console) {
  CardPassConsole lines(*source.input, progress, console);
  work_stretches<CardBatch>(
      source.input->length, context.parallelism,
      [&](const Stretch& stretch, CardBatch& batch) {
        convert_stretch(source, stretch, context, batch);
        batch.through = stretch.to;
      },
      [&](const CardBatch& batch) {
        lines.tell_messages(batch);
        write_lines(output, batch.rows);
        if (output.write_failed) throw output_error("Can't write output file", output.name);
        lines.count_rest(batch);
        if (progress.unplaced != nullptr) add_counts(*progress.unplaced, batch.unplaced);
        if (progress.on_stretch) progress.on_stretch(batch.through, lines.rows());
        return !batch.data_ended;
      });
  return lines.rows() - progress.first_row;
}

}  // namespace cardcsv
