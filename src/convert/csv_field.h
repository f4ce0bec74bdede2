// All output quoting lives here: one function for header captions, one for row values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cardcsv {

// A caption is written bare unless it holds a comma, a double quote, a CR or an LF; then it is
// written as a quoted field with inner quotes doubled: TEL;TYPE=WORK,VOICE becomes
// "TEL;TYPE=WORK,VOICE", and a"b becomes "a""b".
void append_caption_field(std::string& line, std::string_view caption);

// A value is always written between double quotes, inner quotes doubled: say "hi" becomes
// "say ""hi""". Commas and semicolons stay as they are, inside the quotes.
void append_value_field(std::string& line, std::string_view value);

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
// The text between double quotes, inner quotes doubled, written at out, which has room for
// quoted_room(text.size()) bytes: returns where it ends.
char* write_quoted(char* out, std::string_view text);
inline constexpr size_t quoted_room(size_t size) {
  return 2 * size + 2;
}
// Whether such a cell is bare: nearly every cell is. Inline: the import layouts test every cell
// of their rows here.
inline bool is_bare_import_cell(std::string_view text, char delimiter);
// The same test while text is copied to out, which has room for its size and kFieldSlack bytes
// more; text must be followed by kFieldSlack readable bytes. Where it returns false, the bytes at
// out are not a cell.
inline bool copy_bare_import_cell(char* out, std::string_view text, char delimiter);

// A cell of the table formats: nothing when it is empty, else the text between double quotes,
// inner quotes doubled, with the formula escape first: =1+1 becomes "'=1+1".
void append_value_cell(std::string& line, std::string_view text, FormulaEscape escape);

// The value field of append_value_field written at out, for a row written in place: returns
// where it ends. It may write up to kFieldSlack bytes past that end, within room of
// value_field_room(value) bytes, and read up to kFieldSlack bytes past the value's end, which the
// caller keeps readable. Inline: the rows of the default table write every value here.
inline constexpr size_t kFieldSlack = 16;
inline char* write_value_field(char* out, std::string_view value, FormulaEscape escape);
// Room that is always enough for the field of a value of that size: every byte a quote, the two
// quotes around it and the formula escape's apostrophe, and the slack.
inline constexpr size_t value_field_room(size_t size) {
  return 2 * size + 3 + kFieldSlack;
}
// The exact size of the field, for room of its own size for a long value.
size_t value_field_size(std::string_view value, FormulaEscape escape);

namespace field_writing {

// The value between the quotes, inner quotes doubled, then the closing quote, a byte at a time:
// the rule that the wide copy below follows, compiled everywhere, so that the tests can pin the
// wide one to it on any machine.
inline char* write_quoted_rest_portable(char* out, const char* value, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (value[i] == '"') *out++ = '"';
    *out++ = value[i];
  }
  *out++ = '"';
  return out;
}

#if defined(__SSE2__)
// Sixteen bytes a step, copied as they are loaded, with the quote test on the same register:
// nearly no value holds a quote, and one that does goes on byte by byte from that block.
inline char* write_quoted_rest_sse2(char* out, const char* value, size_t size) {
  const __m128i quote = _mm_set1_epi8('"');
  for (size_t i = 0; i < size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
    auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
    if (quotes != 0) [[unlikely]] {
      if (size - i < 16) quotes &= (1u << (size - i)) - 1;  // a quote past the end is not its
      if (quotes != 0) return write_quoted_rest_portable(out + i, value + i, size - i);
    }
  }
  out += size;
  *out++ = '"';
  return out;
}
#endif

inline char* write_quoted_rest(char* out, const char* value, size_t size) {
#if defined(__SSE2__)
  return write_quoted_rest_sse2(out, value, size);
#else
  return write_quoted_rest_portable(out, value, size);
#endif
}

}  // namespace field_writing

inline char* write_value_field(char* out, std::string_view value, FormulaEscape escape) {
  *out++ = '"';
  if (escape != FormulaEscape::None && needs_formula_escape(value, escape)) [[unlikely]] {
    *out++ = '\'';
  }
  return field_writing::write_quoted_rest(out, value.data(), value.size());
}

namespace field_writing {

inline bool is_quoted_import_byte(char c, char delimiter) {
  return c == delimiter || c == '"' || c == '\t' || c == '\r' || c == '\n';
}

// A byte at a time: the rule the wide test below follows, compiled everywhere, so that the tests
// can pin the wide one to it on any machine.
inline bool is_bare_import_cell_portable(std::string_view text, char delimiter) {
  return std::none_of(text.begin(), text.end(),
                      [delimiter](char c) { return is_quoted_import_byte(c, delimiter); });
}

#if defined(__SSE2__)
// The lanes of block that hold a byte which makes a cell quoted.
inline unsigned quoted_import_lanes(__m128i block, char delimiter) {
  const auto is = [block](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
  const __m128i any = _mm_or_si128(_mm_or_si128(is(delimiter), is('"')),
                                   _mm_or_si128(_mm_or_si128(is('\t'), is('\r')), is('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(any));
}

// Sixteen bytes a step, the last step overlapping the one before it, and a short cell read as
// two overlapping halves: no load reads past the cell's end.
inline bool is_bare_import_cell_sse2(std::string_view text, char delimiter) {
  const char* data = text.data();
  const size_t size = text.size();
  if (size >= 16) {
    for (size_t at = 0;; at += 16) {
      if (at > size - 16) at = size - 16;
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      if (quoted_import_lanes(block, delimiter) != 0) return false;
      if (at == size - 16) return true;
    }
  }
  if (size >= 8) {
    const __m128i block =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + size - 8)));
    return quoted_import_lanes(block, delimiter) == 0;
  }
  if (size >= 4) {
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + size - 4, 4);
    const __m128i block = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)),
                                             _mm_cvtsi32_si128(static_cast<int>(last)));
    return (quoted_import_lanes(block, delimiter) & 0xFF) == 0;
  }
  return is_bare_import_cell_portable(text, delimiter);
}
#endif

// A byte at a time: the copy below, compiled everywhere for the tests.
inline bool copy_bare_import_cell_portable(char* out, std::string_view text, char delimiter) {
  std::memcpy(out, text.data(), text.size());
  return is_bare_import_cell_portable(text, delimiter);
}

#if defined(__SSE2__)
// Sixteen bytes a step, each tested on the register it is stored from: the cell is copied once,
// however it ends, and the caller keeps the copy only where it is bare.
inline bool copy_bare_import_cell_sse2(char* out, std::string_view text, char delimiter) {
  const char* data = text.data();
  const size_t size = text.size();
  for (size_t at = 0; at < size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), block);
    unsigned lanes = quoted_import_lanes(block, delimiter);
    if (lanes != 0) [[unlikely]] {
      if (size - at < 16) lanes &= (1u << (size - at)) - 1;  // a byte past the end is not its
      if (lanes != 0) return false;
    }
  }
  return true;
}
#endif

}  // namespace field_writing

inline bool is_bare_import_cell(std::string_view text, char delimiter) {
#if defined(__SSE2__)
  return field_writing::is_bare_import_cell_sse2(text, delimiter);
#else
  return field_writing::is_bare_import_cell_portable(text, delimiter);
#endif
}

inline bool copy_bare_import_cell(char* out, std::string_view text, char delimiter) {
#if defined(__SSE2__)
  return field_writing::copy_bare_import_cell_sse2(out, text, delimiter);
#else
  return field_writing::copy_bare_import_cell_portable(out, text, delimiter);
#endif
}

}  // namespace cardcsv
