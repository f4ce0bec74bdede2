#include "convert/value_decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text.h"

namespace cardcsv {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_code_point(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of 0x80 to 0x9F; the unassigned five keep their own number.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The components of a structured value: the text between unescaped ";", each unescaped. A
// backslash escapes the byte after it, so "\\;" is a backslash and then a separator.
template <typename Component>
void for_each_component(std::string_view text, Component component, char separator = ';') {
  if (text.find('\\') == std::string_view::npos) {
    // Nearly every value: no escape, so every separator separates.
    for (;;) {
      const size_t semicolon = text.find(separator);
      component(text.substr(0, semicolon));
      if (semicolon == std::string_view::npos) return;
      text.remove_prefix(semicolon + 1);
    }
  }
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == separator) {
      component(text.substr(start, i - start));
      start = i + 1;
    }
  }
  component(text.substr(start));
}

}  // namespace

void append_quoted_printable(std::string& out, std::string_view text) {
  for (;;) {
    const size_t at = text.find('=');
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) return;
    const int high = at + 2 < text.size() ? hex_digit(text[at + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[at + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      text.remove_prefix(at + 3);
    } else {
      out += '=';
      text.remove_prefix(at + 1);
    }
  }
}

namespace {

// How many bytes of a word read from memory come before the first one that high marks.
size_t bytes_before_high(uint64_t high) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<size_t>(__builtin_clzll(high)) / 8;
#else
  return static_cast<size_t>(__builtin_ctzll(high)) / 8;
#endif
}

// Whether a byte of word is 0x80 or above, or a backslash (a byte of word ^ kBackslashes is
// zero where word holds one).
bool has_high_or_backslash(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5CULL;
  const uint64_t backslash = word ^ kBackslashes;
  return ((word | ((backslash - kOnes) & ~backslash)) & kHigh) != 0;
}

// Eight bytes a step, the last step overlapping the one before: a value is read to its end and
// never past it.
bool is_plain_ascii_by_words(const char* p, size_t n) {
  if (n < 8) {
    if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      return !has_high_or_backslash(first | (uint64_t{last} << 32));
    }
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c >= 0x80 || c == '\\') return false;
    }
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (has_high_or_backslash(load8(p + i))) return false;
  }
  return !has_high_or_backslash(load8(p + n - 8));
}

#if defined(__SSE2__)
// Sixteen bytes a step, the last overlapping the one before.
bool is_plain_ascii_sse2(const char* p, size_t n) {
  if (n < 16) return is_plain_ascii_by_words(p, n);
  const __m128i backslashes = _mm_set1_epi8('\\');
  const auto clean = [&backslashes](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, backslashes))) == 0;
  };
  for (size_t i = 0; i + 16 < n; i += 16) {
    if (!clean(p + i)) return false;
  }
  return clean(p + n - 16);
}
#endif

}  // namespace

bool is_plain_ascii(std::string_view text) {
#if defined(__SSE2__)
  return is_plain_ascii_sse2(text.data(), text.size());
#else
  return is_plain_ascii_by_words(text.data(), text.size());
#endif
}

bool is_plain_ascii_portable(std::string_view text) {
  return is_plain_ascii_by_words(text.data(), text.size());
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Eight bytes at a time up to the first byte of 0x80 or above: nearly every value is all
    // ASCII, and the rest mostly ASCII with a letter here and there.
    if (end - p >= 8) {
      const uint64_t high = load8(reinterpret_cast<const char*>(p)) & 0x8080808080808080ULL;
      if (high == 0) {
        p += 8;
        continue;
      }
      p += bytes_before_high(high);
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t min;
    uint32_t code;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

void append_windows1252_as_utf8(std::string& out, std::string_view text) {
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      out += byte;
    } else if (c < 0xA0) {
      append_code_point(out, kWindows1252High[c - 0x80]);
    } else {
      append_code_point(out, c);
    }
  }
}

namespace {

// The length of the well-formed UTF-8 character at the start of text, 0 when it starts with none.
size_t utf8_character_size(std::string_view text) {
  for (size_t size = 2; size <= 4 && size <= text.size(); ++size) {
    if (is_valid_utf8(text.substr(0, size))) return size;
  }
  return 0;
}

}  // namespace

void append_utf8_or_windows1252(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const size_t size = c < 0x80 ? 1 : utf8_character_size(text);
    if (size == 0) {
      append_windows1252_as_utf8(out, text.substr(0, 1));
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, size));
      text.remove_prefix(size);
    }
  }
}

bool is_utf8_name(std::string_view charset) {
  return equals_upper(charset, "UTF-8") || equals_upper(charset, "UTF8");
}

Utf8Conversion* CharsetConverter::conversion(std::string_view charset) {
  // iconv knows names in any case.
  const std::string name = to_upper(charset);
  auto found = converters_.find(name);
  if (found == converters_.end()) found = converters_.try_emplace(name, name).first;
  return found->second.ok() ? &found->second : nullptr;
}

namespace {

// Whether out[from, end) is UTF-8. A name that iconv reads as UTF-8 without being spelled so
// ("UTF8" with a stray byte after it) gets iconv's own UTF-8 reader, which passes sequences
// past U+10FFFF through as they stand.
bool converted_to_utf8(const std::string& out, size_t from) {
  return is_valid_utf8(std::string_view(out).substr(from));
}

}  // namespace

[[gnu::noinline]] bool CharsetConverter::append_as_utf8(std::string& out, std::string_view charset,
                                                        std::string_view text) {
  if (is_utf8_name(charset)) {
    if (!is_valid_utf8(text)) return false;
    out.append(text);
    return true;
  }
  Utf8Conversion* conversion = this->conversion(charset);
  if (conversion == nullptr) return false;
  conversion->restart();
  const size_t at = out.size();
  std::string_view rest = text;
  if (conversion->convert(rest, out) != Utf8Conversion::Stop::Done || !conversion->finish(out) ||
      !converted_to_utf8(out, at)) {
    out.resize(at);  // not valid in this charset
    return false;
  }
  return true;
}

[[gnu::noinline]] CharsetConverter::Result CharsetConverter::append_as_utf8_or_windows1252(
    std::string& out, std::string_view charset, std::string_view text) {
  if (is_utf8_name(charset)) {
    if (is_valid_utf8(text)) {
      out.append(text);
      return Result::Converted;
    }
    append_utf8_or_windows1252(out, text);
    return Result::SomeWindows1252;
  }
  Utf8Conversion* conversion = this->conversion(charset);
  if (conversion == nullptr) return Result::UnknownCharset;
  conversion->restart();
  const size_t at = out.size();
  Result result = Result::Converted;
  std::string_view rest = text;
  while (conversion->convert(rest, out) != Utf8Conversion::Stop::Done && !rest.empty()) {
    // A byte the charset cannot read, or a character cut short at the end: that byte alone.
    append_windows1252_as_utf8(out, rest.substr(0, 1));
    rest.remove_prefix(1);
    result = Result::SomeWindows1252;
  }
  if (!conversion->finish(out)) result = Result::SomeWindows1252;
  if (!converted_to_utf8(out, at)) {
    out.resize(at);
    append_utf8_or_windows1252(out, text);
    return Result::SomeWindows1252;
  }
  return result;
}

void append_unescaped(std::string& out, std::string_view text, Escapes escapes) {
  for (;;) {
    const size_t at = text.find('\\');
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) return;
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    const bool any_version = next == ';' || next == '\\' || next == 'n' || next == 'N';
    const bool version30 = next == ',';
    if (at + 1 < text.size() && (any_version || (version30 && escapes == Escapes::Version30))) {
      out += next == 'n' || next == 'N' ? '\n' : next;
      text.remove_prefix(at + 2);
    } else {
      out += '\\';
      text.remove_prefix(at + 1);
    }
  }
}

void append_structured(std::string& out, std::string_view text, Escapes escapes) {
  bool first = true;
  for_each_component(text, [&](std::string_view component) {
    if (!first) out += ';';
    first = false;
    append_unescaped(out, component, escapes);
  });
}

void append_parts(std::string& out, std::vector<TextSpan>& parts, std::string_view text,
                  char separator, Escapes escapes) {
  if (text.find('\\') == std::string_view::npos) {
    // Nearly every value: nothing to unescape, so the parts lie in the text as it stands.
    const size_t at = out.size();
    out.append(text);
    size_t from = 0;
    for (;;) {
      const size_t end = std::min(text.find(separator, from), text.size());
      parts.push_back(TextSpan{at + from, end - from});
      if (end == text.size()) return;
      from = end + 1;
    }
  }
  for_each_component(
      text,
      [&](std::string_view component) {
        const size_t at = out.size();
        append_unescaped(out, component, escapes);
        parts.push_back(TextSpan{at, out.size() - at});
      },
      separator);
}

void append_address_lines(std::string& out, std::string_view text, Escapes escapes) {
  if (text.find('\\') == std::string_view::npos) {
    // Nearly every address: no escape, so its components go out as they stand.
    size_t from = 0;
    bool first = true;
    for (;;) {
      const size_t end = std::min(text.find(';', from), text.size());
      if (end > from) {
        if (!first) out += '\n';
        first = false;
        out.append(text.data() + from, end - from);
      }
      if (end == text.size()) return;
      from = end + 1;
    }
  }
  bool first = true;
  for_each_component(text, [&](std::string_view component) {
    if (component.empty()) return;
    if (!first) out += '\n';
    first = false;
    append_unescaped(out, component, escapes);
  });
}

}  // namespace cardcsv
