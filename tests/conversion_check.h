// Runs the whole conversion in memory and checks what must hold for any input: the fuzzer, the
// real-world corpus test and the fuzz regressions all judge a run by these rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/command_line.h"
#include "convert/fatal_error.h"

namespace cardcsv {

struct CheckedRun {
  ExitStatus status = ExitStatus::Success;
  std::string output;   // the table file, empty when none was created
  std::string console;  // standard output
  int64_t rows = -1;    // from the total line; -1 when there is none
  std::string problem;  // the first rule broken, empty when all hold
  // Under --photos (options.photos_dir): the files written, by path.
  std::map<std::string, std::string> files;
};

// Converts content as the file "in.vcf" with the capacities of options (the names are ignored).
// The rules: the run ends with its total line or with one of the conversion's own fatal messages
// (a capacity, or under --decode or --input-encoding an input that cannot be converted, when no
// output file may be created either);
// "Can't find tag" never shows on an unchanged file; the table has the header and one line per
// row; every row has the header's number of fields; under --decode the table is UTF-8; reading one
// byte at a time (or any other chunk) gives the same result, and so does reading it from a pipe
// with the table on standard output (the messages then on standard error), and cutting the file
// into stretches of any size for several threads. Under --photos every file the run leaves lies in
// the directory, every path a cell shows names one of them, and the files are the same byte for
// byte in every way of reading. The cuts run on cut_threads threads; one keeps the cuts and spares
// the thread starts, which cost a fuzzer most of its time.
CheckedRun check_conversion(const std::string& content, const RunOptions& options = RunOptions{},
                            unsigned cut_threads = 3);

}  // namespace cardcsv
