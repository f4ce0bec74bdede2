// The names of the files that inline values (photos, logos, sounds, keys) are written to: the
// row, whose card it is, and what it is, made safe so that no name leaves its directory or
// means something else on another machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardcsv {

// The longest name a file gets, in bytes; a name is cut at a character boundary to fit.
inline constexpr size_t kInlineNameLimit = 80;

// text made safe for a file name: ASCII letters and digits, "-", "_", "." and whole multi-byte
// UTF-8 characters stay; every other run of bytes (spaces, "/", control bytes, bytes that are no
// UTF-8) becomes one "-"; no "." or "-" at either end and no "..". "Dr. Ada/Lovelace" becomes
// "Dr.-Ada-Lovelace".
std::string safe_name(std::string_view text);

// The extension of an inline value's file: from its declared type (TYPE=JPEG, image/png, ...),
// else from its first bytes (JPEG, PNG, GIF, BMP, WebP, TIFF), else "bin".
std::string_view file_extension(std::string_view declared_type, std::string_view bytes);

// row (from 1, at least four digits), the card's name made safe, the property in lower case and
// the extension, the name cut to kInlineNameLimit bytes: 0007-Ada-Lovelace-photo.jpg. copy > 1
// gives the copy's number before the extension: 0007-Ada-Lovelace-photo-2.jpg.
std::string inline_file_name(int64_t row, std::string_view card_name, std::string_view property,
                             std::string_view extension, int copy = 1);

}  // namespace cardcsv
