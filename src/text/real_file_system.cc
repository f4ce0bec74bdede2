#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "text/file_system.h"
#include "text/interruption.h"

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
      // A pipe whose reader has stopped reading would hold an interrupted run forever.
      if (errno == EINTR && interrupting_signal() == 0) continue;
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
    // A stream may run on for hours, or wait for a writer that never comes.
    if (interrupting_signal() != 0) return nullptr;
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

namespace {

// A file of someone else's in a directory like /tmp, whose sticky bit lets only a file's owner
// (or the directory's) rename over it: it can be written, but never replaced.
bool owner_alone_may_replace(const std::string& file, const struct stat& info) {
  const uid_t user = ::geteuid();
  if (user == 0 || info.st_uid == user) return false;
  const size_t slash = file.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  struct stat dir_info;
  return ::stat(directory.c_str(), &dir_info) == 0 && (dir_info.st_mode & S_ISVTX) != 0 &&
         dir_info.st_uid != user;
}

}  // namespace

OutputTarget RealFileSystem::find_output_target(const std::string& name) {
  OutputTarget target;
  if (!usable_name(name)) return target;
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) {
    // No file of that name yet (or a path that cannot hold one, which the open will tell).
    target.replaceable = true;
    target.file = name;
    return target;
  }
  target.file = name;
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return target;  // leads nowhere: written through the link, as ever
    target.file = resolved;
    std::free(resolved);
    if (::stat(target.file.c_str(), &info) != 0) return target;
  }
  if (!S_ISREG(info.st_mode) || owner_alone_may_replace(target.file, info)) return target;
  target.replaceable = true;
  target.exists = true;
  target.permissions = info.st_mode & 07777;
  // Opened without O_TRUNC, the file is left as it is; whether it opens is the only question.
  const int fd = ::open(target.file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  target.writable = fd >= 0;
  if (fd >= 0) ::close(fd);
  return target;
}

namespace {

// Letters enough that two runs, even started in the same instant, do not pick one name; a clash
// is still met by trying another.
std::string random_suffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = static_cast<uint64_t>(::getpid()) << 32 ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               counter.fetch_add(0x9E3779B97F4A7C15);
  // splitmix64's finaliser spreads every input bit over the suffix.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
  x ^= x >> 31;
  static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string suffix;
  for (int i = 0; i < 10; ++i, x /= 62)
    suffix += letters[x % 62];
  return suffix;
}

// A replacement owned by someone else keeps its owner where the system allows (root does).
void copy_owner(int fd, const std::string& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return;
  if (info.st_uid == ::geteuid() && info.st_gid == ::getegid()) return;
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) return;  // another owner is no error
}

}  // namespace

std::unique_ptr<WritableFile> RealFileSystem::create_temporary(const OutputTarget& target,
                                                               std::string& name) {
  if (!usable_name(target.file)) return nullptr;
  const size_t slash = target.file.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.file.substr(0, slash + 1);
  // The name's own part is cut so that the suffix fits in the 255 bytes a name may have.
  const std::string own = target.file.substr(directory.size(), 200);
  // A new file gets what the umask leaves of 0666, as any file the program creates does.
  const mode_t mode = target.exists ? static_cast<mode_t>(target.permissions) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = directory + "." + own + ".cardcsv-" + random_suffix();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    if (target.exists) {
      copy_owner(fd, target.file);
      ::fchmod(fd, mode);  // the bits the umask took away, and any set-id bits
    }
    return std::make_unique<PosixWritableFile>(fd);
  }
  return nullptr;
}

bool RealFileSystem::rename_file(const std::string& from, const std::string& to) {
  return usable_name(from) && usable_name(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

void RealFileSystem::remove_file(const std::string& name) {
  if (usable_name(name)) ::unlink(name.c_str());
}

bool RealFileSystem::make_directory(const std::string& name) {
  if (!usable_name(name)) return false;
  struct stat info;
  if (::mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileSystem::Placing RealFileSystem::place_new_file(const std::string& from, const std::string& to) {
  if (!usable_name(from) || !usable_name(to)) return Placing::Failed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Placing::Placed;
  }
  if (errno == EEXIST) return Placing::Taken;
  if (errno != EINVAL && errno != ENOSYS) return Placing::Failed;
  // A file system without the flag: a hard link is made only where no name is, as well.
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno == EEXIST ? Placing::Taken : Placing::Failed;
  ::unlink(from.c_str());
  return Placing::Placed;
}

bool RealFileSystem::is_same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!usable_name(a) || !usable_name(b)) return false;
  struct stat info_a, info_b;
  if (::stat(a.c_str(), &info_a) != 0 || ::stat(b.c_str(), &info_b) != 0) return false;
  return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

}  // namespace cardcsv
