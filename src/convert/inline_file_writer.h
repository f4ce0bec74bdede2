// Inline values (photos, logos, sounds, keys) written to files in a directory beside the table,
// each whole or not at all, and never over a file that is there already.
//
// A value is decoded as the card pass reads it, into a hidden temporary file of the directory;
// it gets its name only where the rows are handed on in file order, since the name begins with
// the row number, which no stretch knows before the stretches ahead of it are counted. The
// name is then taken in one step that fails where a file of that name is there, and the next
// copy number is tried: 0007-Ada-Lovelace-photo.jpg, then 0007-Ada-Lovelace-photo-2.jpg.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_system.h"

namespace cardcsv {

class InlineFileWriter;

// A decoded value in its temporary file, waiting for its name. Dropped unnamed, the file goes.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();

  bool pending() const { return owner_ != nullptr; }

 private:
  friend class InlineFileWriter;
  void drop();

  InlineFileWriter* owner_ = nullptr;  // null: nothing pending
  std::string temporary_;
  std::string property_;   // PHOTO, LOGO, ...
  std::string extension_;  // from the declared type or the first bytes
};

// Whether write() decodes value (base64 as exports write it, or a data: URL), found without
// writing it: one that does not decode is kept as its text instead, a value like any other.
bool inline_value_decodes(std::string_view value);

class InlineFileWriter {
 public:
  InlineFileWriter(FileSystem& files, std::string directory);

  // Makes the directory unless it is there. Throws FatalError.
  void make_directory();

  // Decodes value (base64 as exports write it, or a data: URL) into a temporary file of the
  // directory, for property with declared_type (TYPE=JPEG; empty when none). False when the
  // value does not decode: then nothing is left behind. Throws FatalError when the file cannot
  // be made or written. Safe to call from several threads at once.
  bool write(std::string_view value, std::string_view declared_type, std::string_view property,
             PendingFile& file);

  // Names file for its row and card (inline_files.h), taking the next copy number while the
  // name is taken, and returns its path as its cell shows it: the directory, "/", the name.
  // Throws FatalError.
  std::string place(PendingFile& file, int64_t row, std::string_view card_name);

  // Removes every file this run placed: the run leaves no table that names them.
  void remove_placed();

  // The path of name in the directory.
  std::string path_of(std::string_view name) const;

 private:
  friend class PendingFile;
  void remove_temporary(const std::string& name);

  FileSystem& files_;
  const std::string directory_;
  std::mutex mutex_;  // the file system's names are changed by one thread at a time
  std::vector<std::string> placed_;
};

}  // namespace cardcsv
