/*
 * Writes new content under a temporary name and moves it over the target once it is complete.
 * open_replacement asks the file system what the name leads to, then returns either a Replacement
 * or a plain writer on the target itself. A Replacement takes writes until close, which renames or
 * removes the temporary file; its destructor removes one that was never closed.
 */
#include "text/replacement.h"

#include <utility>

namespace cardcsv {

namespace {

// Writes go to the temporary file; close renames it over the target, a drop removes it.
class Replacement : public WritableFile {
 public:
  Replacement(FileSystem& files, std::unique_ptr<WritableFile> temporary,
              std::string temporary_name, std::string target)
      : files_(files),
        temporary_(std::move(temporary)),
        temporary_name_(std::move(temporary_name)),
        target_(std::move(target)) {}

  ~Replacement() override {
    if (temporary_ == nullptr) return;
    temporary_.reset();
    files_.remove_file(temporary_name_);
  }

  bool write(const char* data, size_t size) override {
    // A failure sticks: later writes are refused without reaching the temporary file, and close
    // then discards it.
    if (failed_ || temporary_ == nullptr || !temporary_->write(data, size)) failed_ = true;
    return !failed_;
  }

  bool close() override {
    if (temporary_ == nullptr) return false;
    // A file that lost a byte never takes the target's place.
    const bool stored = temporary_->close() && !failed_;
    temporary_.reset();
    if (stored && files_.rename_file(temporary_name_, target_)) return true;
    files_.remove_file(temporary_name_);
    return false;
  }

 private:
  // Must outlive the writer, whose destructor may still call it.
  FileSystem& files_;
  std::unique_ptr<WritableFile> temporary_;  // null once closed
  const std::string temporary_name_;
  const std::string target_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<WritableFile> open_replacement(FileSystem& files, const std::string& name) {
  const OutputTarget target = files.find_output_target(name);
  if (!target.replaceable) return files.create_for_writing(name);
  // A rename needs no write permission on the old file, so a read-only target is refused here.
  if (!target.writable) return nullptr;
  std::string temporary_name;
  std::unique_ptr<WritableFile> temporary = files.create_temporary(target, temporary_name);
  if (temporary == nullptr) return files.create_for_writing(name);
  return std::make_unique<Replacement>(files, std::move(temporary), std::move(temporary_name),
                                       target.file);
}

}  // namespace cardcsv
