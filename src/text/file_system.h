// The converter's only view of the disk. The real backend talks to POSIX; tests and the fuzzer
// run on a memory backend that can also fail an open, a read or a write at a chosen byte.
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
  virtual ~WritableFile() = default;
  // Writes all size bytes, or returns false.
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
  // when it cannot be opened, read or spooled.
  virtual std::shared_ptr<ReadableFile> read_stream(const std::string& name, uint64_t& length) = 0;
  // Standard output, for a table written there.
  virtual std::unique_ptr<WritableFile> open_standard_output() = 0;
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

  // Streams up to this size are spooled in memory.
  static constexpr size_t kMemorySpoolBytes = 16 << 20;

 private:
  std::shared_ptr<ReadableFile> spool_to_end(int fd, uint64_t& length);
};

}  // namespace cardcsv
