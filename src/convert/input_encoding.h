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

// The run's view of the files while its input is converted: opening the input name for reading
// reads the converted text, which lies in a spool file; everything else goes to the real files.
class ConvertedInput : public FileSystem {
 public:
  // Converts name from encoding into a spool. Throws FatalError when the input cannot be opened
  // or read, when no spool can be made or written, and at bytes that are not valid in encoding:
  // "Can't convert input file: [NAME], line N", N counting the lines converted before, from 1.
  ConvertedInput(FileSystem& files, const std::string& name, const std::string& encoding);

  std::shared_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                 uint64_t& length) override;
  std::unique_ptr<WritableFile> create_for_writing(const std::string& name) override;
  bool is_same_file(const std::string& a, const std::string& b) override;
  std::unique_ptr<SpoolFile> create_spool() override;

 private:
  FileSystem& files_;
  const std::string name_;
  std::shared_ptr<ReadableFile> converted_;
  uint64_t length_ = 0;
};

}  // namespace cardcsv
