/*
 * Keeps files, streams and standard output in strings and lets a test provoke failures by listing
 * names in sets and maps. Opening, creating and target lookups first resolve a name through links,
 * one step deep, then consult those sets under the resolved name. Replacing a file runs through
 * find_output_target, create_temporary, writes to the temporary, and then rename_file, which moves
 * content and permissions to the final name. Writers append straight into the stored strings, so
 * partial output stays visible after a failed write.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cardcsv {

namespace {

class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(std::string content, uint64_t fail_at, size_t chunk)
      : content_(std::move(content)), fail_at_(fail_at), chunk_(chunk) {}

  // Returns at most chunk_ bytes, so callers meet short reads, and 0 at the end. A read that would
  // pass fail_at_ fails whole: with 10 bytes, chunk 4 and limit 6, offset 0 gives 4 bytes and
  // offset 4 gives -1, since it would reach 8.
  long read_at(uint64_t offset, char* buffer, size_t size) const override {
    size = std::min(size, chunk_);
    // An offset past the end must count as nothing left; the unsigned subtraction would wrap to a
    // huge number.
    const uint64_t remaining = offset < content_.size() ? content_.size() - offset : 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, remaining));
    if (count > 0 && offset + count > fail_at_) return -1;
    if (count > 0) std::memcpy(buffer, content_.data() + offset, count);
    return static_cast<long>(count);
  }

 private:
  const std::string content_;
  const uint64_t fail_at_;
  const size_t chunk_;
};

// Holds a reference to the stored string, so that string must outlive the writer.
class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(std::string& content, uint64_t fail_at, bool fail_close)
      : content_(content), fail_at_(fail_at), fail_close_(fail_close) {}

  bool write(const char* data, size_t size) override {
    // All or nothing: with 8 bytes held and a limit of 10, a write of 3 adds nothing, yet a later
    // write of 2 still succeeds.
    if (content_.size() + size > fail_at_) return false;
    content_.append(data, size);
    return true;
  }
  bool close() override { return !fail_close_; }

 private:
  std::string& content_;
  uint64_t fail_at_;
  bool fail_close_;
};

class MemorySpoolFile : public SpoolFile {
 public:
  explicit MemorySpoolFile(size_t chunk) : chunk_(chunk) {}
  bool write(const char* data, size_t size) override {
    content_.append(data, size);
    return true;
  }
  // The length is taken before the content is moved into the reader, which leaves the spool with
  // nothing to hand out again.
  std::shared_ptr<ReadableFile> finish(uint64_t& length) override {
    length = content_.size();
    return std::make_shared<MemoryReadableFile>(std::move(content_), UINT64_MAX, chunk_);
  }

 private:
  std::string content_;
  size_t chunk_;
};

template <typename Map, typename Default>
auto lookup(const Map& map, const std::string& key, Default fallback) {
  const auto found = map.find(key);
  return found == map.end() ? fallback : found->second;
}

}  // namespace

std::string MemoryFileSystem::resolve(const std::string& name) const {
  return lookup(links, name, name);
}

std::shared_ptr<ReadableFile> MemoryFileSystem::open_for_reading(const std::string& name,
                                                                 uint64_t& length) {
  ++read_opens;
  // The hook runs before the name is resolved, so this open already sees whatever it changes in
  // links or files.
  if (before_read_open) before_read_open(*this, name);
  const std::string target = resolve(name);
  const auto found = files.find(target);
  if (found == files.end() || unopenable.count(target) || directories.count(target)) {
    return nullptr;
  }
  length = found->second.size();
  // The reader gets its own copy of the content, so later writes to the file do not reach it.
  return std::make_shared<MemoryReadableFile>(found->second,
                                              lookup(fail_read_at, target, UINT64_MAX), read_chunk);
}

std::unique_ptr<WritableFile> MemoryFileSystem::create_for_writing(const std::string& name) {
  const std::string target = resolve(name);
  // Refusals come before the clearing below, so a file that cannot be created keeps its old
  // content.
  if (unopenable.count(target) || read_only.count(target) || directories.count(target)) {
    return nullptr;
  }
  created.insert(target);
  std::string& content = files[target];
  content.clear();
  return std::make_unique<MemoryWritableFile>(content, lookup(fail_write_at, target, UINT64_MAX),
                                              fail_close.count(target) > 0);
}

bool MemoryFileSystem::is_stream(const std::string& name) {
  return name == "-" || pipes.count(resolve(name)) > 0;
}

std::shared_ptr<ReadableFile> MemoryFileSystem::read_stream(const std::string& name,
                                                            uint64_t& length) {
  ++stream_reads;
  const std::string target = resolve(name);
  std::string content;
  if (name == "-") {
    content = std::exchange(standard_input, std::string());  // a stream is read once
  } else if (pipes.count(target) && files.count(target)) {
    // The pipe's entry stays but is emptied, so a second read succeeds with length 0.
    content = std::exchange(files[target], std::string());
  } else {
    return nullptr;
  }
  length = content.size();
  return std::make_shared<MemoryReadableFile>(std::move(content), UINT64_MAX, read_chunk);
}

namespace {

class MemoryStandardOutput : public WritableFile {
 public:
  MemoryStandardOutput(std::string& out, uint64_t gone_at) : out_(out), gone_at_(gone_at) {}
  bool write(const char* data, size_t size) override {
    // Counts everything already in the string, including output from an earlier opening. Once a
    // write fails, reader_gone() stays true for this object.
    if (out_.size() + size > gone_at_) {
      gone_ = true;
      return false;
    }
    out_.append(data, size);
    return true;
  }
  bool close() override { return true; }
  bool reader_gone() const override { return gone_; }

 private:
  std::string& out_;
  uint64_t gone_at_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<WritableFile> MemoryFileSystem::open_standard_output() {
  return std::make_unique<MemoryStandardOutput>(standard_output, standard_output_gone_at);
}

std::unique_ptr<SpoolFile> MemoryFileSystem::create_spool() {
  if (fail_spool) return nullptr;
  ++spools;
  return std::make_unique<MemorySpoolFile>(read_chunk);
}

OutputTarget MemoryFileSystem::find_output_target(const std::string& name) {
  OutputTarget target;
  target.file = resolve(name);
  const bool exists = files.count(target.file) > 0;
  // The early returns fill in only file and leave the other fields at their defaults.
  if (not_regular.count(target.file) || directories.count(target.file)) return target;
  if (links.count(name) && !exists) return target;  // a link that leads nowhere
  target.replaceable = true;
  target.exists = exists;
  target.permissions = exists ? lookup(permissions, target.file, kNewFilePermissions) : 0;
  // A target can be replaceable and still not writable; the two are reported separately.
  target.writable = !unopenable.count(target.file) && !read_only.count(target.file);
  return target;
}

std::unique_ptr<WritableFile> MemoryFileSystem::create_temporary(const OutputTarget& target,
                                                                 std::string& name) {
  if (no_temporary.count(target.file)) return nullptr;
  // For out.csv and a counter at 0 this gives out.csv.cardcsv-1; the counter keeps names distinct.
  name = target.file + ".cardcsv-" + std::to_string(++temporaries);
  std::string& content = files[name];
  permissions[name] = target.exists ? target.permissions : kNewFilePermissions;
  // Failures are looked up under the target's name, so a test can set them without knowing the
  // temporary's name.
  return std::make_unique<MemoryWritableFile>(
      content, lookup(fail_write_at, target.file, UINT64_MAX), fail_close.count(target.file) > 0);
}

bool MemoryFileSystem::rename_file(const std::string& from, const std::string& to) {
  // Checked before anything moves, so a failed rename leaves both names as they were.
  if (fail_rename.count(to) || !files.count(from)) return false;
  files[to] = std::exchange(files[from], std::string());
  files.erase(from);
  permissions[to] = lookup(permissions, from, kNewFilePermissions);
  permissions.erase(from);
  created.insert(to);
  return true;
}

void MemoryFileSystem::remove_file(const std::string& name) {
  files.erase(name);
  permissions.erase(name);
}

bool MemoryFileSystem::make_directory(const std::string& name) {
  if (directories.count(name) > 0) return true;
  // A file of that name blocks the directory, while a directory already there counts as success.
  if (no_directory.count(name) > 0 || files.count(name) > 0) return false;
  directories.insert(name);
  return true;
}

FileSystem::Placing MemoryFileSystem::place_new_file(const std::string& from,
                                                     const std::string& to) {
  // Must come before rename_file, which would overwrite an existing file.
  if (files.count(to) > 0 || directories.count(to) > 0) return Placing::Taken;
  return rename_file(from, to) ? Placing::Placed : Placing::Failed;
}

bool MemoryFileSystem::is_same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string target_a = resolve(a);
  // Different names match only when they lead to one existing file; two links to the same missing
  // target do not.
  return target_a == resolve(b) && files.count(target_a) > 0;
}

}  // namespace cardcsv
