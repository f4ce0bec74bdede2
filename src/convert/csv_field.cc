/*
 * Writes captions and values as CSV fields at the end of a line. A text first passes the formula
 * test, which may put an apostrophe before it, and then goes out bare or between quotes with inner
 * quotes doubled. Captions and import cells are quoted only when a byte in them calls for it;
 * values always are. The quoting functions grow the line before they copy, so the text must not be
 * a view into that same line.
 */
#include "convert/csv_field.h"

#include <array>
#include <cstring>

namespace cardcsv {

namespace {

constexpr std::array<bool, 256> caption_quoting_table() {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>(',')] = true;
  table[static_cast<unsigned char>('"')] = true;
  table[static_cast<unsigned char>('\r')] = true;
  table[static_cast<unsigned char>('\n')] = true;
  return table;
}

constexpr std::array<bool, 256> kCaptionNeedsQuotes = caption_quoting_table();

bool needs_quotes(std::string_view caption) {
  for (const char c : caption) {
    // The cast keeps bytes above 127 from becoming negative indices where char is signed.
    if (kCaptionNeedsQuotes[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

const char* find_quote(std::string_view text) {
  // An empty view may hold a null pointer, which memchr must not be given even for size 0.
  return text.empty() ? nullptr
                      : static_cast<const char*>(std::memchr(text.data(), '"', text.size()));
}

void append_without_doubling(std::string& line, std::string_view text) {
  // One resize and one copy.
  const size_t at = line.size();
  line.resize(at + text.size() + 2);
  char* out = line.data() + at;
  out[0] = '"';
  if (!text.empty()) std::memcpy(out + 1, text.data(), text.size());
  out[text.size() + 1] = '"';
}

void append_quoted(std::string& line, std::string_view text) {
  if (find_quote(text) == nullptr)
    return append_without_doubling(line, text);  // nearly every value
  const size_t at = line.size();
  // Grows to the worst case, in which every byte is a quote, and then cuts back to what was
  // written. For a"b that is room for 8 bytes, of which 6 stay.
  line.resize(at + quoted_room(text.size()));
  char* const start = line.data() + at;
  line.resize(at + static_cast<size_t>(write_quoted(start, text) - start));
}

// Decides which texts FormulaEscape::Values leaves alone: "+1 555-0100" passes, "1+2" fails at its
// inner plus, and "--" fails for want of a digit.
bool is_plain_phone(std::string_view text) {
  bool line_start = true;
  bool any_digit = false;
  for (const char c : text) {
    if (c == '\n') {
      line_start = true;
      continue;
    }
    // A plus counts only as the first character of a line; even a space before it clears
    // line_start.
    const bool leading_plus = c == '+' && line_start;
    line_start = false;
    any_digit = any_digit || (c >= '0' && c <= '9');
    if (leading_plus || (c >= '0' && c <= '9')) continue;
    if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.' && c != '/') return false;
  }
  return any_digit;
}

}  // namespace

char* write_quoted(char* out, std::string_view text) {
  *out++ = '"';
  // Nearly every value has no quote: one copy.
  for (const char* quote = find_quote(text); quote != nullptr; quote = find_quote(text)) {
    // The count includes the quote itself, so the copy brings the first of the pair and the next
    // write adds the second. The search then resumes behind it.
    const size_t count = static_cast<size_t>(quote - text.data()) + 1;
    std::memcpy(out, text.data(), count);
    out += count;
    *out++ = '"';
    text.remove_prefix(count);
  }
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  return out;
}

bool needs_formula_escape(std::string_view text, FormulaEscape escape) {
  if (escape == FormulaEscape::None || text.empty()) return false;
  const char first = text.front();
  if (first != '=' && first != '+' && first != '-' && first != '@' && first != '\t' &&
      first != '\r') {
    return false;
  }
  return escape == FormulaEscape::All || !is_plain_phone(text);
}

void append_caption_cell(std::string& line, std::string_view caption, char delimiter) {
  // A comma asks for quotes whatever the delimiter is, because needs_quotes knows nothing of the
  // delimiter.
  const bool quoted = needs_quotes(caption) || caption.find(delimiter) != std::string_view::npos;
  if (quoted) {
    append_quoted(line, caption);
  } else {
    line.append(caption);
  }
}

void append_value_field(std::string& line, std::string_view value, FormulaEscape escape) {
  if (!needs_formula_escape(value, escape)) return append_quoted(line, value);
  append_quoted(line, "'" + std::string(value));
}

void append_caption_field(std::string& line, std::string_view caption, FormulaEscape escape) {
  if (!needs_formula_escape(caption, escape)) return append_caption_field(line, caption);
  append_caption_field(line, "'" + std::string(caption));
}

void append_value_cell(std::string& line, std::string_view text, FormulaEscape escape) {
  // An empty cell adds nothing at all, where append_value_field would write a pair of quotes.
  if (!text.empty()) append_value_field(line, text, escape);
}

void append_import_cell(std::string& line, std::string_view text, char delimiter,
                        FormulaEscape escape) {
  if (text.empty()) return;
  if (needs_formula_escape(text, escape)) {
    // The apostrophe goes in before the test for bareness, so =1+1 comes out as '=1+1 without
    // quotes. Passing None keeps the second call from escaping again.
    return append_import_cell(line, "'" + std::string(text), delimiter, FormulaEscape::None);
  }
  if (is_bare_import_cell(text, delimiter)) {
    line.append(text);
  } else {
    append_quoted(line, text);
  }
}

size_t value_field_size(std::string_view value, FormulaEscape escape) {
  // Two quotes and perhaps the apostrophe; the loop then adds one for each inner quote. say "hi"
  // has 8 bytes and comes to 12. This must agree with what write_value_field writes.
  size_t size = value.size() + 2 + (needs_formula_escape(value, escape) ? 1 : 0);
  for (const char* quote = find_quote(value); quote != nullptr; quote = find_quote(value)) {
    ++size;
    value.remove_prefix(static_cast<size_t>(quote - value.data()) + 1);
  }
  return size;
}

void append_caption_field(std::string& line, std::string_view caption) {
  if (needs_quotes(caption)) {
    append_quoted(line, caption);
  } else {
    line.append(caption);
  }
}

void append_value_field(std::string& line, std::string_view value) {
  append_quoted(line, value);
}

}  // namespace cardcsv
