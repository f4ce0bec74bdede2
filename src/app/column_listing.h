// --list-columns: each column's key, caption and the number of cards with a value under it, as a
// small table of its own.
#pragma once

#include <cstddef>
#include <vector>

#include "convert/card_values.h"
#include "convert/column_rule.h"
#include "convert/import_layout.h"
#include "convert/tag_index.h"
#include "text/console.h"

namespace cardcsv {

// KEY,CAPTION,CARDS, then one line per column (tag index), each field quoted as a caption is.
void list_columns(const TagTable& table, const HeaderNames& captions,
                  const std::vector<size_t>& columns, const KeyCounts& counts, Console& console);

// With an importer's layout: COLUMN,KEYS, then each column of its header with the keys of the
// input whose values fill it, and last "(no column)" with the keys whose values have none.
void list_import_columns(const ImportPlan& plan, const TagTable& table, Console& console);

}  // namespace cardcsv
