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

// Whether text holds no double quote, and a value of it may go through append_quote_free_value.
bool is_quote_free(std::string_view text);
// append_value_field for a value known to hold no double quote: the quotes around it, nothing
// doubled.
void append_quote_free_value(std::string& line, std::string_view value);

// Which cells of the table formats get a leading ' so that a spreadsheet cannot run them as a
// formula.
enum class FormulaEscape {
  None,
  Values,  // text starting with = + - @ tab or CR, unless it is a plain telephone number
  All,     // such text, telephone numbers included
};

// Whether text, as a cell, starts a formula that escape says to defuse. A plain telephone number
// is a leading "+" at most, then digits, spaces, "-", "(", ")", "." and "/", several of them
// joined by line feeds.
bool needs_formula_escape(std::string_view text, FormulaEscape escape);

// A caption of the table formats, escaped already where it needs to be: bare unless it holds the
// delimiter, a double quote, a CR or an LF.
void append_caption_cell(std::string& line, std::string_view caption, char delimiter);

// The default format's value field, with the formula escape first: =1+1 becomes "'=1+1".
void append_value_field(std::string& line, std::string_view value, FormulaEscape escape);
// The default format's caption, likewise.
void append_caption_field(std::string& line, std::string_view caption, FormulaEscape escape);

// A cell of the import layouts: bare unless it holds the delimiter, a double quote, a tab, a CR or
// an LF, with the formula escape first.
void append_import_cell(std::string& line, std::string_view text, char delimiter,
                        FormulaEscape escape);

// A cell of the table formats: nothing when it is empty, else the text between double quotes,
// inner quotes doubled, with the formula escape first: =1+1 becomes "'=1+1".
void append_value_cell(std::string& line, std::string_view text, FormulaEscape escape);

}  // namespace cardcsv
