// The run: command line, then the usage screen or a conversion, then the exit status.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "convert/fatal_error.h"
#include "text/console.h"
#include "text/file_system.h"

namespace cardcsv {

// The whole program for one command line; the caller ends the process with the status. An
// interrupt (text/interruption.h) comes back as Interrupted, every output left as it was.
ExitStatus run_program(const std::vector<std::string>& arguments, FileSystem& files,
                       Console& console);

// First pass, header, card pass, total. A fatal condition prints its one line and gives
// ExitStatus::Failure; the output then holds the header and the rows written before it, unless
// the condition is a failed write, which leaves the output as it was before the run.
ExitStatus run_conversion(const RunOptions& options, FileSystem& files, Console& console);

}  // namespace cardcsv
