// cardcsv: converts a file of vCards into a comma-separated table.
#include <csignal>
#include <string>
#include <vector>

#include "app/run.h"
#include "text/console.h"
#include "text/file_system.h"
#include "text/text.h"

int main(int argc, char** argv) {
  cardcsv::select_user_locale();
  // A reader that leaves a pipe (| head) makes writes fail with EPIPE, which the run takes as the
  // quiet end it is, instead of the signal ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv, argv + argc);
  cardcsv::RealFileSystem files;
  cardcsv::RealConsole console;
  // The only place the process ends: every path of the program comes back here with its status.
  return static_cast<int>(cardcsv::run_program(arguments, files, console));
}
