// Runs the real cardcsv binary in a fresh directory and reads back what it did.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cardcsv {

// A directory of its own for one test, removed again even when an assertion fails.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int status = -1;       // exit status, or -1 when the process did not exit normally
  long max_rss_kib = 0;  // peak resident memory
  std::string out;
  std::string err;
  std::string command;  // for failure messages
};

// Runs binary with arguments (argument 0 included) in directory dir.
ProcessResult run_process(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::filesystem::path& dir);

// Runs binary with its standard output on a pseudo-terminal; returns what the terminal received.
// With error_on_terminal, standard error goes to the terminal instead and standard output to
// /dev/null.
std::string run_on_terminal(const std::string& binary, const std::vector<std::string>& arguments,
                            const std::filesystem::path& dir, bool error_on_terminal = false);

std::string read_file(const std::filesystem::path& path);

}  // namespace cardcsv
