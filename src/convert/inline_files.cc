/*
 * Builds the file name of an inline value and picks its extension from the arguments alone, with
 * no disk access and no state kept between calls. inline_file_name passes the card name and the
 * property through safe_name, then shortens only the card name, so that the row number and the
 * tail come through whole. file_extension tries kTypes before the leading bytes.
 */
#include "convert/inline_files.h"

#include <array>

#include "convert/value_decoding.h"
#include "text/text.h"

namespace cardcsv {

namespace {

bool is_safe_ascii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The length of the UTF-8 character of two or more bytes at the start of text, 0 when none.
size_t multibyte_character(std::string_view text) {
  // text must not be empty, which safe_name's loop ensures.
  const auto lead = static_cast<unsigned char>(text[0]);
  // Bytes 0x80 to 0xC1 cannot begin a valid multi-byte character, so they give 0.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  return is_valid_utf8(text.substr(0, length)) ? length : 0;
}

// A "-" already at the end of out serves as the separator, so "a- b" becomes "a-b".
void append_separator(std::string& out) {
  if (!out.empty() && out.back() != '-') out += '-';
}

// Cuts text to at most limit bytes at a character boundary (before a UTF-8 continuation byte).
void cut_to(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t end = limit;
  // text[end] is the first byte dropped. While it continues a character, that character began
  // earlier and must go too: "éé" cut to 3 bytes steps back to 2 and keeps one whole "é".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
}

void trim_ends(std::string& text) {
  while (!text.empty() && (text.back() == '-' || text.back() == '.'))
    text.pop_back();
  size_t start = 0;
  while (start < text.size() && (text[start] == '-' || text[start] == '.'))
    ++start;
  text.erase(0, start);
}

struct TypeExtension {
  std::string_view type;  // upper case, as a TYPE= or after "image/"
  std::string_view extension;
};

constexpr std::array<TypeExtension, 9> kTypes = {{{"JPEG", "jpg"},
                                                  {"JPG", "jpg"},
                                                  {"PNG", "png"},
                                                  {"GIF", "gif"},
                                                  {"BMP", "bmp"},
                                                  {"WEBP", "webp"},
                                                  {"TIFF", "tif"},
                                                  {"TIF", "tif"},
                                                  {"X-PNG", "png"}}};

std::string_view extension_of_bytes(std::string_view bytes) {
  const auto starts = [bytes](std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("\x89PNG")) return "png";
  if (starts("GIF8")) return "gif";
  if (starts("BM")) return "bmp";
  // RIFF holds other formats too, so the mark at byte 8 decides.
  if (starts("RIFF") && starts("WEBP", 8)) return "webp";
  // The lengths are given because these marks hold a zero byte, where a plain literal would end.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tif";
  return "bin";
}

}  // namespace

std::string safe_name(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    if (is_safe_ascii(text[0])) {
      // ".." would climb out of the directory: a dot after a dot is left out.
      if (!(text[0] == '.' && !out.empty() && out.back() == '.')) out += text[0];
      text.remove_prefix(1);
      continue;
    }
    const size_t length = multibyte_character(text);
    if (length > 0) {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    // Only one byte is skipped, so valid text right after a broken sequence is still kept.
    append_separator(out);
    text.remove_prefix(1);
  }
  trim_ends(out);
  cut_to(out, kInlineNameLimit);
  // The cut can leave a "-" or "." at the new end, so the ends are trimmed again.
  trim_ends(out);
  return out;
}

std::string_view file_extension(std::string_view declared_type, std::string_view bytes) {
  std::string type = to_upper(declared_type);
  const size_t slash = type.find('/');
  if (slash != std::string::npos) type.erase(0, slash + 1);  // image/png
  for (const TypeExtension& known : kTypes) {
    if (type == known.type) return known.extension;
  }
  return extension_of_bytes(bytes);
}

std::string inline_file_name(int64_t row, std::string_view card_name, std::string_view property,
                             std::string_view extension, int copy) {
  std::string number = to_decimal(row);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  std::string lower(property);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string tail = "-" + safe_name(lower);
  if (copy > 1) tail += "-" + to_decimal(copy);
  tail += "." + std::string(extension);
  std::string name = safe_name(card_name);
  // What the number, its "-" and the tail leave for the card name: with 0007 and "-photo.jpg", 80
  // - 4 - 1 - 10 = 65 bytes. The comparison comes first because the unsigned subtraction would
  // wrap to a huge room; at 0 the name is dropped together with its "-".
  const size_t room = number.size() + 1 + tail.size() < kInlineNameLimit
                          ? kInlineNameLimit - number.size() - 1 - tail.size()
                          : 0;
  cut_to(name, room);
  trim_ends(name);
  return number + (name.empty() ? "" : "-" + name) + tail;
}

}  // namespace cardcsv
