// All output quoting lives here: one function for header captions, one for row values.
#pragma once

#include <string>
#include <string_view>

namespace cardcsv {

// A caption is written bare unless it holds a comma, a double quote, a CR or an LF; then it is
// written as a quoted field with inner quotes doubled: TEL;TYPE=WORK,VOICE becomes
// "TEL;TYPE=WORK,VOICE", and a"b becomes "a""b".
void append_caption_field(std::string& line, std::string_view caption);

// A value is always written between double quotes, inner quotes doubled: say "hi" becomes
// "say ""hi""". Commas and semicolons stay as they are, inside the quotes.
void append_value_field(std::string& line, std::string_view value);

}  // namespace cardcsv
