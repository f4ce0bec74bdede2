// The texts of the import layouts that are more than a value: a date in the form a target reads,
// and the lines of an address's street.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cardcsv {

// How a date shows in a cell: 1815-12-10, 12/10/1815, or one of its numbers alone.
enum class DateForm { Iso, MonthDayYear, Year, Month, Day };

// A date as vCard writes it (1815-12-10, 18151210, --12-10 without a year, a time after a T)
// appended in form: 1815-12-10 and --12-10, 12/10/1815 and 12/10, or 1815, 12, 10. A text that
// reads as no date is kept as written where the form shows a date whole (and the year), and
// gives nothing for the month and the day.
void append_date(std::string& out, std::string_view value, DateForm form);

// Line k (from 0) of an address's street lines: its street, then its extended address, each split
// at its line feeds, the empty lines left out. Line 2 takes the rest, joined by line feeds. The
// line is a view of street or extended where it is one line of them, else built in out.
std::string_view street_line(std::string_view street, std::string_view extended, size_t k,
                             std::string& out);

}  // namespace cardcsv
