// A strict reader of RFC 4180 text, as the tests read the table formats back: records end at
// CR LF; a field is either bare (no double quote, CR or LF in it) or wholly quoted, inner quotes
// doubled, with nothing between its closing quote and the next delimiter or line end; every
// record has the first one's number of fields.
#pragma once

#include <string>
#include <vector>

namespace cardcsv {

struct Rfc4180Field {
  std::string text;
  bool quoted = false;
};

using Rfc4180Record = std::vector<Rfc4180Field>;

struct Rfc4180Table {
  std::vector<Rfc4180Record> records;
  std::string error;  // empty when the text is valid
};

Rfc4180Table read_rfc4180(const std::string& text, char delimiter = ',');

}  // namespace cardcsv
