#include "text/interruption.h"

#include <signal.h>

#include <atomic>

namespace cardcsv {

namespace {

// A lock-free atomic is the one thing a signal handler may touch on any thread.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal) {
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal);
}

}  // namespace

void note_interrupts() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read gives EINTR
    struct sigaction before = {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int interrupting_signal() {
  return noted_signal.load();
}

void throw_if_interrupted() {
  if (const int signal = interrupting_signal()) throw Interrupted{signal};
}

void set_interrupting_signal(int signal) {
  noted_signal.store(signal);
}

}  // namespace cardcsv
