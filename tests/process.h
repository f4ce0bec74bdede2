// Runs the real cardcsv binary in a fresh directory and reads back what it did.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// A binary started without waiting for it, so that a test can signal it or run several at once.
// Its standard error is dropped.
class StartedProcess {
 public:
  // Standard input from the descriptor input (-1: /dev/null), standard output into the file
  // output.
  StartedProcess(const std::string& binary, const std::vector<std::string>& arguments,
                 const std::filesystem::path& dir, int input = -1,
                 const std::string& output = "/dev/null");
  // A process not waited for is killed, so that none outlives a failed test.
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  void signal(int signal) const;
  // Waits up to limit for the process to end: its wait status, or -1 when it has not ended by
  // then (it can be waited for again).
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
};

}  // namespace cardcsv
