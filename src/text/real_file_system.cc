#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "text/file_system.h"

namespace cardcsv {

namespace {

// A name holding a 0x00 byte cannot reach the system intact, so it names no file.
bool usable_name(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class PosixReadableFile : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}
  ~PosixReadableFile() override { ::close(fd_); }

  long read_at(uint64_t offset, char* buffer, size_t size) const override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(const char* data, size_t size) override { return write_all(fd_, data, size); }

  bool close() override {
    const int fd = fd_;
    fd_ = -1;
    // Some file systems report a failed write only when the file is closed.
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

class PosixSpoolFile : public SpoolFile {
 public:
  explicit PosixSpoolFile(int fd) : fd_(fd) {}
  ~PosixSpoolFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(const char* data, size_t size) override {
    if (fd_ < 0 || !write_all(fd_, data, size)) return false;
    length_ += size;
    return true;
  }

  std::shared_ptr<ReadableFile> finish(uint64_t& length) override {
    if (fd_ < 0) return nullptr;
    length = length_;
    // The reader takes over the descriptor: reads go by position, so the writing offset is moot.
    return std::make_shared<PosixReadableFile>(std::exchange(fd_, -1));
  }

 private:
  int fd_;
  uint64_t length_ = 0;
};

// Bytes held in memory, read by position like a file.
class HeldReadableFile : public ReadableFile {
 public:
  explicit HeldReadableFile(std::string bytes) : bytes_(std::move(bytes)) {}
  long read_at(uint64_t offset, char* buffer, size_t size) const override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<long>(n);
  }

 private:
  const std::string bytes_;
};

// Standard output: a closed pipe makes a write fail with EPIPE (SIGPIPE is ignored), which the run
// takes for the reader having gone.
class StandardOutputFile : public WritableFile {
 public:
  bool write(const char* data, size_t size) override {
    if (write_all(STDOUT_FILENO, data, size)) return true;
    reader_gone_ = errno == EPIPE;
    return false;
  }
  bool close() override { return true; }
  bool reader_gone() const override { return reader_gone_; }

 private:
  bool reader_gone_ = false;
};

}  // namespace

bool RealFileSystem::is_stream(const std::string& name) {
  if (name == "-") return true;
  struct stat info;
  return usable_name(name) && ::stat(name.c_str(), &info) == 0 &&
         (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

std::shared_ptr<ReadableFile> RealFileSystem::read_stream(const std::string& name,
                                                          uint64_t& length) {
  const bool standard_input = name == "-";
  if (!standard_input && !usable_name(name)) return nullptr;
  const int fd = standard_input ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::shared_ptr<ReadableFile> reader = spool_to_end(fd, length);
  if (!standard_input) ::close(fd);
  return reader;
}

std::shared_ptr<ReadableFile> RealFileSystem::spool_to_end(int fd, uint64_t& length) {
  // A small stream stays in memory; past the bound, it goes on into a spool file.
  std::string held;
  std::unique_ptr<SpoolFile> spool;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return nullptr;
    if (n == 0) break;
    if (spool == nullptr && held.size() + static_cast<size_t>(n) <= kMemorySpoolBytes) {
      held.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (spool == nullptr) {
      spool = create_spool();
      if (spool == nullptr || !spool->write(held.data(), held.size())) return nullptr;
      held = std::string();
    }
    if (!spool->write(buffer, static_cast<size_t>(n))) return nullptr;
  }
  if (spool != nullptr) return spool->finish(length);
  length = held.size();
  return std::make_shared<HeldReadableFile>(std::move(held));
}

std::unique_ptr<WritableFile> RealFileSystem::open_standard_output() {
  return std::make_unique<StandardOutputFile>();
}

std::unique_ptr<SpoolFile> RealFileSystem::create_spool() {
  const char* directory = std::getenv("TMPDIR");
  std::string name = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  name += "/cardcsv-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  return std::make_unique<PosixSpoolFile>(fd);
}

std::shared_ptr<ReadableFile> RealFileSystem::open_for_reading(const std::string& name,
                                                               uint64_t& length) {
  if (!usable_name(name)) return nullptr;
  // Non-blocking, so that opening a FIFO without a writer does not wait forever.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  // A pipe or socket has no length and cannot be read twice: converting it would give an empty
  // table and call that success.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
      S_ISSOCK(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  length = static_cast<uint64_t>(info.st_size);
  return std::make_shared<PosixReadableFile>(fd);
}

std::unique_ptr<WritableFile> RealFileSystem::create_for_writing(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritableFile>(fd);
}

bool RealFileSystem::is_same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!usable_name(a) || !usable_name(b)) return false;
  struct stat info_a, info_b;
  if (::stat(a.c_str(), &info_a) != 0 || ::stat(b.c_str(), &info_b) != 0) return false;
  return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

}  // namespace cardcsv
