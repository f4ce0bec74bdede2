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

int64_t convert_cards(LineFile& input, LineFile& output, const TagTable& table,
                      const HeaderNames& captions, int max_slot_index, Console& console) {
  CardValues card = make_card_values(table.keys.size(), max_slot_index);
  std::vector<ValueRule> rules;
  for (const std::string& key : table.keys)
    rules.push_back(value_rule(key));
  KeyFinder finder;
  const ColumnLayout layout = layout_columns(captions);
  std::string spill;
  Line line;                     // lives until the next read
  std::string_view pending_key;  // as read: upper-casing is folded into the lookup
  std::string_view pending_value;
  std::string scratch;
  std::string row;
  int64_t rows = 0;

  ReaderState state = ReaderState::ClearCard;
  while (static_cast<int>(state) > 0) {
    switch (state) {
      case ReaderState::ClearCard:
        clear_card(card);
        state = ReaderState::SeekBegin;
        break;

      case ReaderState::SeekBegin:
        if (at_end_of_input(input)) {
          state = ReaderState::Done;
          break;
        }
        line = read_next_line(input, spill);
        if (is_marker(line.text, "BEGIN:VCARD")) state = ReaderState::ReadProperty;
        break;

      case ReaderState::ReadProperty: {
        // A card left open at the end of the file still gets its row.
        if (at_end_of_input(input)) {
          state = ReaderState::WriteRow;
          break;
        }
        line = read_next_line(input, spill);
        if (is_marker(line.text, "END:VCARD")) {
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
            apply_rule(rules[static_cast<size_t>(index)], pending_value, scratch);
        switch (place_value(card, index, value)) {
          case Placement::Stored:
            break;
          case Placement::Duplicate:
            print_message(console,
                          "Duplicate value removed: [" + key + "] = [" + std::string(value) + "]");
            break;
          case Placement::Full:
            throw FatalError{"Not enough entries per tag: " + to_decimal(max_slot_index)};
        }
        state = ReaderState::ReadProperty;
        break;
      }

      case ReaderState::WriteRow:
        format_row(captions, layout, card, row);
        write_line(output, row);
        if (output.write_failed) throw file_error("Can't write output file", output.name);
        ++rows;
        if (rows % 10 == 0) print_message(console, to_decimal(rows) + " written.");
        state = ReaderState::ClearCard;
        break;

      case ReaderState::Done:
        break;
    }
  }
  return rows;
}

}  // namespace cardcsv
