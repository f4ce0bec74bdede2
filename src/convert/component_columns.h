// --split: a column for each component of a structured property (N, ADR, ORG), where the other
// formats show the property's value whole. Captions are the property's caption and the
// component's name: NAME family, ADR;TYPE=HOME city, ORG unit 2; in the columns format the value
// number comes before the component (ADR;TYPE=HOME 2 city).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/table_layout.h"
#include "convert/tag_index.h"

namespace cardcsv {

// The components of one structured property, in the order its values list them.
struct StructuredProperty {
  std::string_view name;
  std::vector<std::string_view> components;
  // Further components go on with numbered names (ORG's units: "unit 2", "unit 3", ...) rather
  // than joining the last one.
  bool open_ended = false;
};

// The structured property a key names (by its name, before any ";"), or null.
const StructuredProperty* structured_property(std::string_view key);

// The name of component p: "unit 2" for ORG's third.
std::string component_name(const StructuredProperty& property, size_t p);

// The columns of keys in format (rfc4180 or columns), a structured key's split into its
// components: only those some card fills (counts with their parts), the last of a property that
// is not open-ended taking the rest of a value with more components than it has, joined by ";".
TableLayout plan_split_table(const TableFormat& format, const TagTable& table,
                             const HeaderNames& captions, const std::vector<size_t>& keys,
                             const KeyCounts& counts);

}  // namespace cardcsv
