// The converter's only view of the disk. The real backend talks to POSIX; tests and the fuzzer
// run on a memory backend that can also fail an open, a read, a write at a chosen byte, a close,
// the making of a temporary file or a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cardcsv {

// Reads go by position, so that several threads can read one open file at once.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to size bytes from byte offset of the file into buffer: the number read, 0 at the end
  // of the file, -1 on error. Safe to call from several threads at the same time.
  virtual long read_at(uint64_t offset, char* buffer, size_t size) const = 0;
};

class WritableFile {
 public:
  // A file dropped without close: what was written stays where it went, except for a
  // replacement (text/replacement.h), which leaves its target as it was.
  virtual ~WritableFile() = default;
  // Writes all size bytes, or returns false; also when an interrupt is noted while it waits.
  virtual bool write(const char* data, size_t size) = 0;
  // Releases the file; false when the system reports that something written was not stored.
  virtual bool close() = 0;
  // After a failed write: the reader of a pipe went away (| head), which ends a run quietly.
  virtual bool reader_gone() const { return false; }
};

// A scratch file of the program's own: written once, then read by position. No one else sees it,
// and it is gone with its last handle, on every way out of the program.
class SpoolFile {
 public:
  virtual ~SpoolFile() = default;
  // Writes all size bytes at the end, or returns false.
  virtual bool write(const char* data, size_t size) = 0;
  // Ends the writing: a reader of every byte written and their count; null when that fails.
  virtual std::shared_ptr<ReadableFile> finish(uint64_t& length) = 0;
};

// Where a table written to a name lands, as found before anything is written.
struct OutputTarget {
  // True for a regular file, a name with no file yet, and a link that leads to a regular file:
  // such a target can be replaced whole. False for anything else (a pipe, a terminal, /dev/null,
  // a link that leads nowhere, another user's file in a sticky directory such as /tmp, which
  // only its owner may replace), which is written directly.
  bool replaceable = false;
  // The file to replace: the name itself, or for a link the file it leads to, so that the link
  // stays a link.
  std::string file;
  bool exists = false;
  unsigned permissions = 0;  // of an existing file: its mode's permission bits
  // False for a file its user cannot open for writing: a table must not replace what its user
  // could not have written.
  bool writable = true;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file for reading and measures its length in bytes; null when either fails, and for a
  // directory, a pipe or a socket, which cannot be measured and read twice.
  virtual std::shared_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                         uint64_t& length) = 0;
  // Creates the file, or empties it at once if it exists; null when that fails.
  virtual std::unique_ptr<WritableFile> create_for_writing(const std::string& name) = 0;
  // True when both names reach the same existing file (following links), or are the same name.
  virtual bool is_same_file(const std::string& a, const std::string& b) = 0;
  // A new, empty spool file; null when none can be made.
  virtual std::unique_ptr<SpoolFile> create_spool() = 0;
  // Whether name is standard input ("-") or a pipe or socket, which can be read only once.
  virtual bool is_stream(const std::string& name) = 0;
  // Such a stream read to its end into a spool, so that both passes read the same bytes; null
  // when it cannot be opened, read or spooled, and when an interrupt is noted while it waits.
  virtual std::shared_ptr<ReadableFile> read_stream(const std::string& name, uint64_t& length) = 0;
  // Standard output, for a table written there.
  virtual std::unique_ptr<WritableFile> open_standard_output() = 0;

  // What a table written to name would land on; changes nothing.
  virtual OutputTarget find_output_target(const std::string& name) = 0;
  // A new file in the directory of target.file, made exclusively, so that two runs never share
  // one, with the permission bits of the existing target or those any new file gets there; its
  // name goes into name. Null when none can be made there.
  virtual std::unique_ptr<WritableFile> create_temporary(const OutputTarget& target,
                                                         std::string& name) = 0;
  // Puts the file from in the place of to, in one step: whoever opens to finds the old file or
  // the new one, never a part of either. False when that fails; from is then still there.
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;
  // Removes the name. A failure is not reported: there is nothing more to be done about it.
  virtual void remove_file(const std::string& name) = 0;

  // Makes the directory name unless it is there already (its parent must be); true when a
  // directory of that name is there at the end.
  virtual bool make_directory(const std::string& name) = 0;
  // Puts the file from at to, in one step, only if no file of that name is there: an existing
  // file is never replaced. from is gone once it is placed, and still there otherwise.
  enum class Placing { Placed, Taken, Failed };
  virtual Placing place_new_file(const std::string& from, const std::string& to) = 0;
};

class RealFileSystem : public FileSystem {
 public:
  std::shared_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                 uint64_t& length) override;
  std::unique_ptr<WritableFile> create_for_writing(const std::string& name) override;
  bool is_same_file(const std::string& a, const std::string& b) override;
  // In $TMPDIR, or /tmp; its name is removed at once, so no way out of the program leaves it.
  std::unique_ptr<SpoolFile> create_spool() override;
  bool is_stream(const std::string& name) override;
  std::shared_ptr<ReadableFile> read_stream(const std::string& name, uint64_t& length) override;
  std::unique_ptr<WritableFile> open_standard_output() override;
  OutputTarget find_output_target(const std::string& name) override;
  // Named ".NAME.cardcsv-" and a random suffix: hidden, and telling whose it is if a run killed
  // outright (kill -9) leaves it behind.
  std::unique_ptr<WritableFile> create_temporary(const OutputTarget& target,
                                                 std::string& name) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  void remove_file(const std::string& name) override;
  bool make_directory(const std::string& name) override;
  // renameat2 with RENAME_NOREPLACE, or where the file system cannot do that, a hard link.
  Placing place_new_file(const std::string& from, const std::string& to) override;

  // Streams up to this size are spooled in memory.
  static constexpr size_t kMemorySpoolBytes = 16 << 20;

 private:
  std::shared_ptr<ReadableFile> spool_to_end(int fd, uint64_t& length);
};

}  // namespace cardcsv
