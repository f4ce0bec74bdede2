// measure RUNS COMMAND...: runs COMMAND once to warm up, then RUNS times, and prints
// "median_seconds peak_rss_kib" of those runs. Its standard output goes to a pipe that this
// program reads and throws away, as a script that reads the messages would: a write to /dev/null
// costs less than one to anywhere a user sends the messages.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

bool run_once(char** command, double& seconds, long& rss_kib) {
  int messages[2];
  if (::pipe(messages) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, messages[1], 1);
  posix_spawn_file_actions_addclose(&actions, messages[0]);
  posix_spawn_file_actions_addclose(&actions, messages[1]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, command[0], &actions, nullptr, command, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(messages[1]);
  if (spawned != 0) {
    ::close(messages[0]);
    return false;
  }
  char drained[65536];
  while (::read(messages[0], drained, sizeof drained) > 0) {
  }
  ::close(messages[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rss_kib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS COMMAND...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  double seconds = 0;
  long rss = 0, peak = 0;
  if (!run_once(argv + 2, seconds, rss)) {
    std::fprintf(stderr, "measure: %s failed\n", argv[2]);
    return 1;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (!run_once(argv + 2, seconds, rss)) return 1;
    times.push_back(seconds);
    peak = std::max(peak, rss);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.4f %ld\n", times[times.size() / 2], peak);
  return 0;
}
