// A whole input file in another encoding (Latin-1, Shift_JIS, UTF-16, ...) converted to UTF-8
// before either pass reads it, so that both read the same text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "text/file_system.h"

namespace cardcsv {

// Whether iconv converts from the encoding named to UTF-8.
bool is_known_encoding(const std::string& name);

// The UTF-16 the file is written in, told by its start: "UTF-16" after a byte-order mark (which
// the conversion drops), "UTF-16BE" or "UTF-16LE" for a first line BEGIN:VCARD (any case) in
// 16-bit units without one; empty for anything else, a file that cannot be read included.
std::string detect_utf16(FileSystem& files, const std::string& name);

// The file name converted from encoding to UTF-8 into a spool: its reader, and length set to its
// size. Throws FatalError when the input cannot be opened or read, when no spool can be made or
// written, and at bytes that are not valid in encoding: "Can't convert input file: [NAME], line
// N", N counting the lines converted before, from 1; Interrupted when an interrupt is noted.
std::shared_ptr<ReadableFile> convert_to_utf8(FileSystem& files, const std::string& name,
                                              const std::string& encoding, uint64_t& length);

}  // namespace cardcsv
