#include "convert/card_reader.h"

#include <algorithm>

#include "convert/csv_field.h"
#include "convert/fatal_error.h"
#include "convert/normalise.h"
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
                std::string& row) {
  std::sort(card.touched.begin(), card.touched.end());
  const size_t count = captions.size();
  size_t next = 0;  // the first column not written yet
  for (const int touched : card.touched) {
    const auto i = static_cast<size_t>(touched);
    if (captions[i].empty()) continue;  // a suppressed column shows nothing, values or not
    row.append(commas_of_empty_columns(captions, layout, next, i), ',');
    for (size_t j = 0; j < card.tags[i].used; ++j) {
      if (j > 0) row += ';';
      append_value_field(row, slot_value(card, i, j));
    }
    if (i + 1 < count) row += ',';
    next = i + 1;
  }
  row.append(commas_of_empty_columns(captions, layout, next, count), ',');
}

bool is_marker(std::string_view line, std::string_view marker) {
  // Nearly every line fails here already: too short, or starting with neither a space nor the
  // marker's first letter in either case.
  if (line.size() < marker.size()) return false;
  if (line[0] != ' ' && upper_byte(line[0]) != marker[0]) return false;
  const std::string_view trimmed = trim(line);
  if (trimmed.size() != marker.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    if (upper_byte(trimmed[i]) != marker[i]) return false;
  }
  return true;
}

CardContext make_card_context(const TagTable& table, const HeaderNames& captions,
                              int max_slot_index) {
  CardContext context;
  context.table = &table;
  context.captions = &captions;
  context.layout = layout_columns(captions);
  for (const std::string& key : table.keys)
    context.rules.push_back(value_rule(key));
  context.max_slot_index = max_slot_index;
  return context;
}

namespace {

// Skips the lines up to and including the first end marker that starts before to: the cards
// before it are the previous stretch's. False when there is none.
bool skip_to_first_card_end(LineFile& stretch, uint64_t to, std::string& spill) {
  while (!at_end_of_input(stretch) && stretch.position < to) {
    if (is_marker(read_next_line(stretch, spill).text, "END:VCARD")) return true;
  }
  return false;
}

}  // namespace

void convert_stretch(const LineFile& input, uint64_t from, uint64_t to, const CardContext& context,
                     CardBatch& batch) {
  batch.rows.clear();
  batch.row_count = 0;
  batch.messages.clear();
  batch.data_ended = false;

  const TagTable& table = *context.table;
  std::string spill;
  LineFile stretch;
  if (!open_at_line_start(input, from, to, stretch)) return;
  // No end marker starts here: the cards of this stretch all belong to the one before.
  if (from > 0 && !skip_to_first_card_end(stretch, to, spill)) return;
  CardValues card = make_card_values(table.keys.size(), context.max_slot_index);
  KeyFinder finder;
  Line line;                     // lives until the next read
  uint64_t line_start = 0;       // the file offset of line
  bool last_card = false;        // the card ends the stretch
  std::string_view pending_key;  // as read: upper-casing is folded into the lookup
  std::string_view pending_value;
  std::string scratch;

  ReaderState state = ReaderState::ClearCard;
  while (static_cast<int>(state) > 0) {
    switch (state) {
      case ReaderState::ClearCard:
        clear_card(card);
        state = ReaderState::SeekBegin;
        break;

      case ReaderState::SeekBegin:
        if (at_end_of_input(stretch)) {
          state = ReaderState::Done;
          break;
        }
        line_start = stretch.position;
        line = read_next_line(stretch, spill);
        if (is_marker(line.text, "BEGIN:VCARD")) {
          state = ReaderState::ReadProperty;
        } else if (line_start >= to && is_marker(line.text, "END:VCARD")) {
          state = ReaderState::Done;  // the next stretch begins here
        }
        break;

      case ReaderState::ReadProperty: {
        // A card left open at the end of the file still gets its row.
        if (at_end_of_input(stretch)) {
          state = ReaderState::WriteRow;
          break;
        }
        line_start = stretch.position;
        line = read_next_line(stretch, spill);
        if (is_marker(line.text, "END:VCARD")) {
          last_card = line_start >= to;
          state = ReaderState::WriteRow;
          break;
        }
        if (split_property(line, pending_key, pending_value)) state = ReaderState::StoreProperty;
        break;
      }

      case ReaderState::StoreProperty: {
        const int index = finder.find(table, pending_key);
        // Both passes take keys the same way, so this means the file changed between them.
        if (index < 0) throw FatalError{"Can't find tag: [" + to_upper(pending_key) + "]"};
        const std::string& key = table.keys[static_cast<size_t>(index)];
        const std::string_view value =
            apply_rule(context.rules[static_cast<size_t>(index)], pending_value, scratch);
        switch (place_value(card, index, value)) {
          case Placement::Stored:
            break;
          case Placement::Duplicate:
            batch.messages.push_back(CardMessage{
                batch.row_count,
                "Duplicate value removed: [" + key + "] = [" + std::string(value) + "]"});
            break;
          case Placement::Full:
            throw FatalError{"Not enough entries per tag: " + to_decimal(context.max_slot_index)};
        }
        state = ReaderState::ReadProperty;
        break;
      }

      case ReaderState::WriteRow:
        append_row(*context.captions, context.layout, card, batch.rows);
        batch.rows += "\r\n";
        ++batch.row_count;
        state = last_card ? ReaderState::Done : ReaderState::ClearCard;
        break;

      case ReaderState::Done:
        break;
    }
  }
  batch.data_ended = at_end_of_input(stretch);
}

int64_t convert_cards(const LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console,
                      const Parallelism& parallelism) {
  const CardContext context = make_card_context(table, captions, max_slot_index);
  int64_t rows = 0;
  // Progress counts the rows of the whole run, so it is told as the stretches are handed on.
  auto count_rows = [&rows, &console](int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      ++rows;
      if (rows % 10 == 0) print_message(console, to_decimal(rows) + " written.");
    }
  };
  work_stretches<CardBatch>(
      input.length, parallelism,
      [&](const Stretch& stretch, CardBatch& batch) {
        convert_stretch(input, stretch.from, stretch.to, context, batch);
      },
      [&](const CardBatch& batch) {
        int64_t counted = 0;
        for (const CardMessage& message : batch.messages) {
          count_rows(message.rows_before - counted);
          counted = message.rows_before;
          print_message(console, message.text);
        }
        write_lines(output, batch.rows);
        if (output.write_failed) throw file_error("Can't write output file", output.name);
        count_rows(batch.row_count - counted);
        return !batch.data_ended;
      });
  return rows;
}

}  // namespace cardcsv
