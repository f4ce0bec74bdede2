/*
 * Plans the columns of a table in which structured keys are split into their components. For each
 * key in the given order it looks up the property by name, then adds a column for each component
 * that the counts show as filled in some card. Keys without structure go through plan_table one at
 * a time, so both kinds stay in the order asked for. Captions are made unique once all columns are
 * known.
 */
#include "convert/component_columns.h"

#include <algorithm>

#include "text/text.h"

namespace cardcsv {

namespace {

// structured_property hands out pointers into this list, so it lives as long as the program and
// must not change.
const std::vector<StructuredProperty>& structured_properties() {
  static const std::vector<StructuredProperty> properties = {
      {"N", {"family", "given", "additional", "prefix", "suffix"}, false},
      {"ADR", {"pobox", "extended", "street", "city", "region", "postcode", "country"}, false},
      {"ORG", {"name", "unit"}, true},
  };
  return properties;
}

// Whether some card fills part p (or, with rest, any part from p on) of value slot, or of any
// value when slot is kAnyValue.
constexpr size_t kAnyValue = static_cast<size_t>(-1);

bool is_filled(const KeyCounts& counts, size_t tag, size_t slot, size_t p, bool rest) {
  if (tag >= counts.filled_parts.size()) return false;
  const std::vector<std::vector<bool>>& values = counts.filled_parts[tag];
  for (size_t j = 0; j < values.size(); ++j) {
    if (slot != kAnyValue && j != slot) continue;
    // Without rest the loop looks at part p alone; with rest it runs to the value's end. A value
    // with p parts or fewer is passed over.
    for (size_t q = p; q < values[j].size() && (rest || q == p); ++q) {
      if (values[j][q]) return true;
    }
  }
  return false;
}

// The most parts any value of tag has.
size_t most_parts(const KeyCounts& counts, size_t tag) {
  size_t most = 0;
  if (tag >= counts.filled_parts.size()) return 0;
  for (const std::vector<bool>& value : counts.filled_parts[tag])
    most = std::max(most, value.size());
  return most;
}

// The component columns of one structured key, value slot (kAnyValue: all values in one column).
void add_component_columns(const StructuredProperty& property, size_t tag, size_t slot,
                           const std::string& caption, const KeyCounts& counts,
                           TableLayout& layout) {
  const size_t named = property.components.size();
  // An ORG value with four parts gives the columns name, unit, unit 2 and unit 3; a fixed property
  // never gets more than its named ones.
  const size_t parts = property.open_ended ? std::max(named, most_parts(counts, tag)) : named;
  for (size_t p = 0; p < parts; ++p) {
    // The last named part of a fixed property takes what follows: for an N value with seven parts,
    // suffix covers parts 4 to 6 and shows if any of them is filled.
    const bool rest = !property.open_ended && p + 1 == named;
    if (!is_filled(counts, tag, slot, p, rest)) continue;
    const CellSource source = slot == kAnyValue ? CellSource::joined_part(tag, p, rest)
                                                : CellSource::nth_part(tag, slot, p, rest);
    layout.columns.push_back(OutputColumn{caption + " " + component_name(property, p), source});
  }
}

}  // namespace

const StructuredProperty* structured_property(std::string_view key) {
  // Without a ";" find gives npos, and substr then takes the whole key. The comparison is exact,
  // so the key must be in upper case.
  const std::string_view name = key.substr(0, key.find(';'));
  for (const StructuredProperty& property : structured_properties()) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

std::string component_name(const StructuredProperty& property, size_t p) {
  const size_t named = property.components.size();
  if (p < named) return std::string(property.components[p]);
  // For ORG, part 2 gives 2 - 2 + 2, hence "unit 2"; the plain "unit" counts as the first.
  return std::string(property.components.back()) + " " +
         to_decimal(static_cast<int64_t>(p - named + 2));
}

TableLayout plan_split_table(const TableFormat& format, const TagTable& table,
                             const HeaderNames& captions, const std::vector<size_t>& keys,
                             const KeyCounts& counts) {
  // Planned with no keys to get the format's own settings; the columns of each key are appended
  // below.
  TableLayout layout = plan_table(format, captions, {}, &counts);
  layout.keeps_parts.assign(table.keys.size(), false);
  for (const size_t tag : keys) {
    const StructuredProperty* property = structured_property(table.keys[tag]);
    if (property == nullptr) {
      const TableLayout one = plan_table(format, captions, {tag}, &counts);
      layout.columns.insert(layout.columns.end(), one.columns.begin(), one.columns.end());
      continue;
    }
    layout.keeps_parts[tag] = true;
    const std::string caption = written_caption(captions[tag], format.formulas);
    // Other formats have one set of component columns for all values of the key, whereas the
    // columns format repeats the set for each value slot.
    if (format.kind != FormatKind::Columns) {
      add_component_columns(*property, tag, kAnyValue, caption, counts, layout);
      continue;
    }
    // A tag beyond the counts has no known values and gets no columns.
    const size_t copies = tag < counts.most_values.size() ? counts.most_values[tag] : 0;
    for (size_t slot = 0; slot < copies; ++slot) {
      const std::string numbered =
          slot == 0 ? caption : caption + " " + to_decimal(static_cast<int64_t>(slot + 1));
      add_component_columns(*property, tag, slot, numbered, counts, layout);
    }
  }
  // Has to see the complete list, since captions of separately planned keys can coincide.
  make_captions_unique(layout.columns);
  return layout;
}

}  // namespace cardcsv
