#include "app/column_listing.h"

#include "convert/csv_field.h"
#include "text/text.h"

namespace cardcsv {

void list_columns(const TagTable& table, const HeaderNames& captions,
                  const std::vector<size_t>& columns, const KeyCounts& counts, Console& console) {
  print_message(console, "KEY,CAPTION,CARDS");
  for (const size_t tag : columns) {
    std::string line;
    append_caption_field(line, table.keys[tag]);
    line += ',';
    append_caption_field(line, captions[tag]);
    line += ',' + to_decimal(tag < counts.cards.size() ? counts.cards[tag] : 0);
    print_message(console, line);
  }
}

}  // namespace cardcsv
