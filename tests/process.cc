#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this; spawn hands the test's own environment on to the
// child.
extern char** environ;

namespace cardcsv {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's inside the string it is given, so pattern must be writable and
// holds the real name afterwards.
ScopedTempDir::ScopedTempDir() {
  std::string pattern = (fs::temp_directory_path() / "cardcsv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  // The overload with an error code is used because an exception must not leave a destructor; a
  // directory that cannot be removed stays behind.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScopedTempDir::write(const std::string& name, const std::string& content) const {
  // The stream is a temporary that closes at the end of the statement, so the content is in the
  // file before a process is started on it. Binary mode keeps CR LF as given.
  std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string ScopedTempDir::read(const std::string& name) const {
  return read_file(path_ / name);
}

bool ScopedTempDir::exists(const std::string& name) const {
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path_ / name));
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use exists to
// tell them apart.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

namespace {

// Starts binary in dir with standard input from the descriptor input (-1: /dev/null) and standard
// output and error opened from the given paths: its process id.
pid_t spawn(const std::string& binary, const std::vector<std::string>& arguments,
            const fs::path& dir, int input, const std::string& out_path, int out_flags,
            const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input < 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), out_flags, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
  // The child carries out the actions in order. Changing directory after the opens means that
  // relative output paths are taken from the caller's directory, not from dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::vector<char*> argv;
  // The pointers lead into arguments, which outlives the call; argv asks for char* though the
  // strings are not changed.
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The error comes back as the return value, not in errno.
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);
  return pid;
}

// A child that posix_spawn starts shares this process's memory until it runs the binary, and its
// peak memory starts from this process's peak so far, which an earlier test may have raised far
// above what it holds now. The peak is reset to what this process holds, where Linux allows it.
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Starts binary as spawn does and waits for it: its wait status and resource usage.
int run_and_wait(const std::string& binary, const std::vector<std::string>& arguments,
                 const fs::path& dir, const std::string& out_path, int out_flags,
                 const std::string& err_path, struct rusage& usage) {
  reset_peak_memory();
  const pid_t pid = spawn(binary, arguments, dir, -1, out_path, out_flags, err_path);
  int wait_status = 0;
  while (::wait4(pid, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + binary);
  }
  return wait_status;
}

}  // namespace

ProcessResult run_process(const std::string& binary, const std::vector<std::string>& arguments,
                          const fs::path& dir) {
  ProcessResult result;
  for (const std::string& a : arguments)
    result.command += "'" + a + "' ";
  result.command += "(in " + dir.string() + ")";

  // Standard output and error go to files beside the test's own, so nothing can fill a pipe.
  ScopedTempDir capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  struct rusage usage {};
  const int wait_status =
      run_and_wait(binary, arguments, dir, out_path, O_WRONLY | O_CREAT, err_path, usage);
  result.max_rss_kib = usage.ru_maxrss;
  // A process ended by a signal has no exit status and keeps the -1.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string run_on_terminal(const std::string& binary, const std::vector<std::string>& arguments,
                            const fs::path& dir, bool error_on_terminal) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test itself.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  struct rusage usage {};
  // ptsname returns a buffer of its own that a later call may overwrite, so the name is copied.
  const std::string pty = ::ptsname(terminal);
  if (error_on_terminal) {
    run_and_wait(binary, arguments, dir, "/dev/null", O_WRONLY, pty, usage);
  } else {
    run_and_wait(binary, arguments, dir, pty, O_WRONLY | O_NOCTTY, "/dev/null", usage);
  }
  // The child has ended and nothing else holds the terminal's other side, so reading gives what
  // it wrote and then EIO. The terminal hands data over asynchronously: wait for it, up to a bound.
  std::string shown;
  char buffer[4096];
  struct pollfd ready = {terminal, POLLIN, 0};
  // Each wait lasts at most five seconds. A hang-up also ends the poll, and the read that follows
  // then fails and leaves the loop.
  while (::poll(&ready, 1, 5000) > 0) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  ::close(terminal);
  return shown;
}

StartedProcess::StartedProcess(const std::string& binary, const std::vector<std::string>& arguments,
                               const fs::path& dir, int input, const std::string& output)
    : pid_(spawn(binary, arguments, dir, input, output, O_WRONLY | O_CREAT | O_TRUNC,
                 "/dev/null")) {}

// Without the wait after the kill, the ended child would remain as a zombie until the test program
// exits.
StartedProcess::~StartedProcess() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int ignored = 0;
  ::waitpid(pid_, &ignored, 0);
}

void StartedProcess::signal(int signal) const {
  // After a successful wait the id is -1, which kill would take as every process the caller may
  // signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

// waitpid has no time limit, so the process is polled every 2 ms. The result is a raw wait status,
// to be taken apart with WIFEXITED and its kin. The first look comes before the deadline check, so
// even a limit of zero notices a process that has ended.
int StartedProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid_, &wait_status, WNOHANG);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -1;  // the destructor kills it
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The system may give the id to another process now, so signal and the destructor must not use
  // it again.
  pid_ = -1;
  return wait_status;
}

}  // namespace cardcsv
