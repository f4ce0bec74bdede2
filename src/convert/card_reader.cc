#include "convert/card_reader.h"

#include <algorithm>
#include <set>

#include "convert/csv_field.h"
#include "convert/decoded_cards.h"
#include "convert/fatal_error.h"
#include "convert/normalise.h"
#include "convert/table_format.h"
#include "text/text.h"

namespace cardcsv {

CardValues make_card_values(size_t tag_count, int max_slot_index) {
  CardValues card;
  card.max_slot_index = max_slot_index;
  card.tags.resize(tag_count);
  return card;
}

void clear_card(CardValues& card) {
  for (const int index : card.touched)
    card.tags[static_cast<size_t>(index)].used = 0;
  card.touched.clear();
  card.arena.clear();  // keeps its capacity for the next card
}

Placement place_value(CardValues& card, int index, std::string_view value) {
  TagSlots& slots = card.tags[static_cast<size_t>(index)];
  for (size_t j = 0; j < slots.used; ++j) {
    if (slot_value(card, static_cast<size_t>(index), j) == value) return Placement::Duplicate;
  }
  if (slots.used > static_cast<size_t>(card.max_slot_index)) return Placement::Full;
  if (value.empty()) return Placement::Stored;
  if (slots.used == slots.values.size()) slots.values.emplace_back();
  slots.values[slots.used] = ValueSpan{card.arena.size(), value.size()};
  card.arena.append(value);
  if (slots.used == 0) card.touched.push_back(index);
  ++slots.used;
  return Placement::Stored;
}

void format_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& row) {
  row.clear();
  append_row(captions, layout, card, row);
}

void append_row(const HeaderNames& captions, const ColumnLayout& layout, CardValues& card,
                std::string& row, FormulaEscape escape) {
  std::sort(card.touched.begin(), card.touched.end());
  const size_t count = captions.size();
  size_t next = 0;  // the first column not written yet
  // One search over all of the card's values spares one per value: nearly no card has a quote.
  const bool quote_free = escape == FormulaEscape::None && is_quote_free(card.arena);
  for (const int touched : card.touched) {
    const auto i = static_cast<size_t>(touched);
    if (captions[i].empty()) continue;  // a suppressed column shows nothing, values or not
    row.append(commas_of_empty_columns(captions, layout, next, i), ',');
    for (size_t j = 0; j < card.tags[i].used; ++j) {
      if (j > 0) row += ';';
      if (quote_free) {
        append_quote_free_value(row, slot_value(card, i, j));
      } else if (escape == FormulaEscape::None) {
        append_value_field(row, slot_value(card, i, j));
      } else {
        append_value_field(row, slot_value(card, i, j), escape);
      }
    }
    if (i + 1 < count) row += ',';
    next = i + 1;
  }
  row.append(commas_of_empty_columns(captions, layout, next, count), ',');
}

CardContext make_card_context(const TagTable& table, const HeaderNames& captions,
                              int max_slot_index, bool decode) {
  CardContext context;
  context.table = &table;
  context.captions = &captions;
  context.layout = layout_columns(captions);
  for (const std::string& key : table.keys) {
    const ValueRule rule = value_rule(key);
    context.rules.push_back(decode && rule == ValueRule::Address ? ValueRule::Keep : rule);
  }
  context.max_slot_index = max_slot_index;
  context.decode = decode;
  return context;
}

namespace {

// What the cards of a stretch become: each card's values, then its row, and the messages.
class CardRows {
 public:
  CardRows(const CardContext& context, CardBatch& batch)
      : context_(context),
        batch_(batch),
        card_(make_card_values(context.table->keys.size(), context.max_slot_index)) {}

  void clear() { clear_card(card_); }

  // Places value under the tag at index, after the tag's value rule. Small, so that it inlines
  // into the line loops: what is rare lies in report.
  void store(int index, std::string_view value) {
    const ValueRule rule = context_.rules[static_cast<size_t>(index)];
    if (rule == ValueRule::Drop) return;
    value = apply_rule(rule, value, scratch_);
    const Placement placement = place_value(card_, index, value);
    if (placement != Placement::Stored) report(placement, index, value);
  }

  void write_row() {
    if (context_.count_values) note_values();
    reserve_for_large_row();
    if (context_.table_layout != nullptr) {
      append_table_row(*context_.table_layout, card_, batch_.rows, scratch_);
    } else {
      append_row(*context_.captions, context_.layout, card_, batch_.rows, context_.formulas);
    }
    batch_.rows.append("\r\n", 2);
    ++batch_.row_count;
  }

 private:
  void note_values() {
    KeyCounts& counts = batch_.counts;
    if (counts.cards.size() < card_.tags.size()) {
      counts.cards.resize(card_.tags.size());
      counts.most_values.resize(card_.tags.size());
    }
    for (const int touched : card_.touched) {
      const auto index = static_cast<size_t>(touched);
      counts.most_values[index] = std::max(counts.most_values[index], card_.tags[index].used);
      ++counts.cards[index];
    }
  }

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
    if (card_.arena.size() < kLargeLineSize) return;
    size_t values = 0;
    for (const int touched : card_.touched)
      values += card_.tags[static_cast<size_t>(touched)].used;
    batch_.rows.reserve(batch_.rows.size() + 2 * card_.arena.size() +
                        4 * (values + card_.tags.size()) + 2);
  }

  const CardContext& context_;
  CardBatch& batch_;
  CardValues card_;
  std::string scratch_;
};

// Both passes take keys the same way, so a key the table lacks means the file changed between.
[[noreturn]] void throw_missing_key(std::string_view key) {
  throw FatalError(FailureKind::Input, "Can't find tag: [" + std::string(key) + "]");
}

// The card pass over one stretch of physical lines, one member function per reader state; each
// does its step and says which state comes next.
class CardStretch {
 public:
  CardStretch(const CardContext& context, uint64_t to, LineFile& input, CardBatch& batch)
      : table_(*context.table), to_(to), input_(input), rows_(context, batch) {}

  // Flattened: the per-line steps, the placing and the row are one loop, as the profile wants.
  [[gnu::flatten]] void run() {
    ReaderState state = ReaderState::ClearCard;
    while (static_cast<int>(state) > 0)
      state = step(state);
  }

 private:
  ReaderState step(ReaderState state) {
    switch (state) {
      case ReaderState::ClearCard:
        return clear();
      case ReaderState::SeekBegin:
        return seek_begin();
      case ReaderState::ReadProperty:
        return read_property();
      case ReaderState::StoreProperty:
        return store_property();
      case ReaderState::WriteRow:
        return write_row();
      case ReaderState::Done:
        break;
    }
    return ReaderState::Done;
  }

  ReaderState clear() {
    rows_.clear();
    return ReaderState::SeekBegin;
  }

  // Lines outside a card are skipped; an end marker past the stretch's last byte hands over to
  // the next stretch.
  ReaderState seek_begin() {
    if (at_end_of_input(input_)) return ReaderState::Done;
    const uint64_t line_start = input_.position;
    line_ = read_next_line(input_, spill_);
    if (is_marker(line_.text, "BEGIN:VCARD")) return ReaderState::ReadProperty;
    if (line_start >= to_ && is_marker(line_.text, "END:VCARD")) return ReaderState::Done;
    return ReaderState::SeekBegin;
  }

  ReaderState read_property() {
    // A card left open at the end of the file still gets its row.
    if (at_end_of_input(input_)) return ReaderState::WriteRow;
    const uint64_t line_start = input_.position;
    line_ = read_next_line(input_, spill_);
    if (is_marker(line_.text, "END:VCARD")) {
      last_card_ = line_start >= to_;
      return ReaderState::WriteRow;
    }
    if (split_property(line_, pending_key_, pending_value_)) return ReaderState::StoreProperty;
    return ReaderState::ReadProperty;
  }

  ReaderState store_property() {
    const int index = finder_.find(table_, pending_key_);
    if (index < 0) throw_missing_key(to_upper(pending_key_));
    rows_.store(index, pending_value_);
    return ReaderState::ReadProperty;
  }

  ReaderState write_row() {
    release_large_spill(spill_);
    rows_.write_row();
    return last_card_ ? ReaderState::Done : ReaderState::ClearCard;
  }

  const TagTable& table_;
  const uint64_t to_;
  LineFile& input_;
  CardRows rows_;
  KeyFinder finder_;
  std::string spill_;
  Line line_;                     // lives until the next read
  bool last_card_ = false;        // the card ends the stretch
  std::string_view pending_key_;  // as read: upper-casing is folded into the lookup
  std::string_view pending_value_;
};

void empty_batch(CardBatch& batch) {
  batch.rows.clear();
  batch.row_count = 0;
  batch.messages.clear();
  batch.data_ended = false;
  batch.counts = KeyCounts{};
}

}  // namespace

void convert_stretch(const LineFile& input, uint64_t from, uint64_t to, const CardContext& context,
                     CardBatch& batch) {
  empty_batch(batch);
  LineFile stretch;
  if (!open_at_line_start(input, from, to, stretch)) return;
  // No end marker starts here: the cards of this stretch all belong to the one before.
  if (from > 0) {
    std::string spill;
    if (!skip_past_first_card_end(stretch, to, spill)) return;
  }
  CardStretch(context, to, stretch, batch).run();
  batch.data_ended = at_end_of_input(stretch);
}

namespace {

// The card pass of the decoding mode: each card's decoded values under their keys' columns.
class DecodedRowSink : public CardSink {
 public:
  DecodedRowSink(const CardContext& context, DecodedCards& cards, CardBatch& batch)
      : context_(context),
        table_(*context.table),
        cards_(cards),
        batch_(batch),
        rows_(context, batch) {}

  void begin_card() override { rows_.clear(); }

  [[gnu::flatten]] void property(const DecodedProperty& property) override {
    // The column of a key is looked up once, then kept beside the key.
    int& index = *property.note;
    if (index < 0) index = find_tag(table_, *property.key);
    if (index < 0) throw_missing_key(*property.key);
    if (context_.rules[static_cast<size_t>(index)] == ValueRule::Drop) return;
    notes_.clear();
    const std::string_view value = cards_.value(property, notes_);
    for (DecodeMessage& note : notes_) {
      if (!noted_.insert(note.once_key).second) continue;
      batch_.messages.push_back(
          CardMessage{batch_.row_count, std::move(note.text), std::move(note.once_key)});
    }
    rows_.store(index, value);
  }

  // Flattened, as the default pass is: the row is written in one piece of code.
  [[gnu::flatten]] void end_card(bool) override { rows_.write_row(); }
  void outside_line(const DecodedProperty*) override {}

 private:
  const CardContext& context_;
  const TagTable& table_;
  DecodedCards& cards_;
  CardBatch& batch_;
  CardRows rows_;
  std::vector<DecodeMessage> notes_;
  std::set<std::string> noted_;  // the once-a-run messages this stretch already has
};

}  // namespace

[[gnu::flatten]] void convert_decoded_stretch(const LineFile& input, uint64_t from, uint64_t to,
                                              const CardContext& context, CardBatch& batch) {
  empty_batch(batch);
  LineFile stretch;
  if (!open_at_line_start(input, from, to, stretch)) return;
  DecodedCards cards(stretch, to, context.input_encoding);
  if (from > 0 && !cards.skip_to_first_card(from)) return;
  DecodedRowSink sink(context, cards, batch);
  while (cards.next(sink)) {
  }
  batch.data_ended = cards.data_ended();
}

int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console,
                      const Parallelism& parallelism) {
  PassSettings settings;
  settings.max_slot_index = max_slot_index;
  settings.parallelism = parallelism;
  return convert_cards(input, output, table, captions, settings, console);
}

int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, const PassSettings& settings, Console& console) {
  const Parallelism& parallelism = settings.parallelism;
  CardContext context =
      make_card_context(table, captions, settings.max_slot_index, settings.decode);
  context.input_encoding = settings.input_encoding;
  context.count_values = settings.key_counts != nullptr;
  context.table_layout = settings.table_layout;
  context.formulas = settings.formulas;
  for (size_t i = 0; i < settings.dropped_keys.size() && i < context.rules.size(); ++i) {
    if (settings.dropped_keys[i]) context.rules[i] = ValueRule::Drop;
  }
  std::set<std::string> shown_once;
  int64_t rows = settings.first_row;
  // Progress counts the rows of the whole run, so it is told as the stretches are handed on.
  auto count_rows = [&rows, &console, &settings](int64_t count) {
    if (!settings.progress_lines) {
      rows += count;
      return;
    }
    for (int64_t i = 0; i < count; ++i) {
      ++rows;
      if (rows % 10 == 0) print_message(console, to_decimal(rows) + " written.");
    }
  };
  work_stretches<CardBatch>(
      input.length, parallelism,
      [&](const Stretch& stretch, CardBatch& batch) {
        if (settings.decode) {
          convert_decoded_stretch(input, stretch.from, stretch.to, context, batch);
        } else {
          convert_stretch(input, stretch.from, stretch.to, context, batch);
        }
        batch.through = stretch.to;
      },
      [&](const CardBatch& batch) {
        int64_t counted = 0;
        for (const CardMessage& message : batch.messages) {
          if (!message.once_key.empty() && !shown_once.insert(message.once_key).second) continue;
          count_rows(message.rows_before - counted);
          counted = message.rows_before;
          print_message(console, message.text);
        }
        write_lines(output, batch.rows);
        if (output.write_failed) throw output_error("Can't write output file", output.name);
        count_rows(batch.row_count - counted);
        if (settings.key_counts != nullptr) merge_key_counts(*settings.key_counts, batch.counts);
        if (settings.on_progress) settings.on_progress(batch.through, rows);
        return !batch.data_ended;
      });
  return rows - settings.first_row;
}

}  // namespace cardcsv
