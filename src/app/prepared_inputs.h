// The inputs of a run made ready to be read twice, once by each pass: standard input and pipes
// are read to their end into spools, and a file in another encoding is converted to UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "text/file_system.h"

namespace cardcsv {

// The run's view of the files: a prepared name reads its spool, everything else goes to files.
class PreparedInputs : public FileSystem {
 public:
  explicit PreparedInputs(FileSystem& files) : files_(files) {}

  // Makes name readable twice: a stream (standard input, a pipe) is read into a spool. Throws
  // FatalError when that fails, Interrupted when an interrupt ended the reading.
  void spool_stream(const std::string& name);
  // Converts name, as it reads now, from encoding to UTF-8. Throws FatalError when that fails.
  void convert(const std::string& name, const std::string& encoding);

  std::shared_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                 uint64_t& length) override;
  std::unique_ptr<WritableFile> create_for_writing(const std::string& name) override {
    return files_.create_for_writing(name);
  }
  bool is_same_file(const std::string& a, const std::string& b) override {
    return files_.is_same_file(a, b);
  }
  std::unique_ptr<SpoolFile> create_spool() override { return files_.create_spool(); }
  bool is_stream(const std::string& name) override {
    return prepared_.count(name) == 0 && files_.is_stream(name);
  }
  std::shared_ptr<ReadableFile> read_stream(const std::string& name, uint64_t& length) override {
    return files_.read_stream(name, length);
  }
  std::unique_ptr<WritableFile> open_standard_output() override {
    return files_.open_standard_output();
  }
  OutputTarget find_output_target(const std::string& name) override {
    return files_.find_output_target(name);
  }
  std::unique_ptr<WritableFile> create_temporary(const OutputTarget& target,
                                                 std::string& name) override {
    return files_.create_temporary(target, name);
  }
  bool rename_file(const std::string& from, const std::string& to) override {
    return files_.rename_file(from, to);
  }
  void remove_file(const std::string& name) override { files_.remove_file(name); }
  bool make_directory(const std::string& name) override { return files_.make_directory(name); }
  Placing place_new_file(const std::string& from, const std::string& to) override {
    return files_.place_new_file(from, to);
  }

 private:
  struct Prepared {
    std::shared_ptr<ReadableFile> reader;
    uint64_t length = 0;
  };

  FileSystem& files_;
  std::map<std::string, Prepared> prepared_;
};

}  // namespace cardcsv
