// Value normalisation: telephone numbers and structured addresses under keys with parameters are
// rewritten before they are placed; every other value passes through unchanged.
#pragma once

#include <string>
#include <string_view>

#include "convert/reading_mode.h"

namespace cardcsv {

// Drop: the key is left out of the table by a column choice, and its values are not read.
enum class ValueRule { Keep, Phone, Address, Drop };

// The rule for values under key: Phone for keys starting "TEL;", Address for "ADR;". Keys without
// parameters ("TEL", "ADR") keep their values.
ValueRule value_rule(std::string_view key);

// The rule for values under key in a mode: a mode that joins addresses as it decodes them leaves
// them as they come, and a mode that keeps telephone numbers as written leaves those.
ValueRule value_rule(std::string_view key, const ReadingMode& mode);

// The value after rule; a rewritten value is built in scratch, which the view then points into.
std::string_view apply_rule(ValueRule rule, std::string_view value, std::string& scratch);

// The value to place for key: format_phone for keys starting "TEL;", join_address for keys
// starting "ADR;", the value itself otherwise. A rewritten value is built in scratch, which the
// returned view then points into. For the tests, as format_phone and join_address are: the
// passes apply the rule of each key, found once.
std::string_view normalise_value(std::string_view key, std::string_view value,
                                 std::string& scratch);

// Drops one leading "+", then groups any 10 characters as 3-3-4 and any 11 as 1-3-3-4, whatever
// they are: "+15551234567" becomes "1-555-123-4567", "5551234567" becomes "555-123-4567".
std::string format_phone(std::string_view value);
void append_phone(std::string& out, std::string_view value);

// Splits at ";", drops the empty components and joins the rest with the two characters "\n":
// ";;1 Main St;Town;;12345;" becomes "1 Main St\nTown\n12345"; ";;;" becomes "".
std::string join_address(std::string_view value);
void append_address(std::string& out, std::string_view value);

}  // namespace cardcsv
