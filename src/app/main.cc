// cardcsv: converts a file of vCards into a comma-separated table.
#include <csignal>
#include <string>
#include <vector>

#include "app/run.h"
#include "text/console.h"
#include "text/file_system.h"
#include "text/interruption.h"
#include "text/text.h"

namespace {

// An interrupted run ends as the signal would have ended it, once the run has unwound and
// removed what it left half-written: the shell then sees 130, 143 or 129, and a loop around the
// program stops as it does for any program.
int end_by_signal(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  std::raise(signal);
  return 128 + signal;  // only where the signal is blocked
}

}  // namespace

int main(int argc, char** argv) {
  cardcsv::select_user_locale();
  // A reader that leaves a pipe (| head) makes writes fail with EPIPE, which the run takes as the
  // quiet end it is, instead of the signal ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  cardcsv::note_interrupts();
  const std::vector<std::string> arguments(argv, argv + argc);
  cardcsv::RealFileSystem files;
  cardcsv::RealConsole console;
  // The only place the process ends: every path of the program comes back here with its status,
  // or with the signal that interrupted it.
  cardcsv::ExitStatus status = cardcsv::ExitStatus::Failure;
  try {
    status = cardcsv::run_program(arguments, files, console);
  } catch (const cardcsv::Interrupted& interrupted) {
    return end_by_signal(interrupted.signal);
  }
  // A signal that came after the run's last look still ends the process by that signal.
  if (const int signal = cardcsv::interrupting_signal()) return end_by_signal(signal);
  return static_cast<int>(status);
}
