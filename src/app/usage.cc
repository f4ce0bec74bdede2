#include "app/usage.h"

#include <string>

#include "text/line_file.h"

namespace cardcsv {

void show_usage(Console& console, std::string_view program_name) {
  const std::string name(program_name);
  const std::string lines[] = {
      "",
      name,
      "",
      "Version: 1.2",
      "cardcsv, a vCard to CSV converter",
      "",
      "Usage:",
      name + " -i INFILE [-o OUTFILE]",
      "",
      "     -i INFILE  - Specify input filename",
      "",
      "     -o OUTFILE - (Optional) Specify output filename",
      "                  If omitted, the output file is the name of",
      "                  the input file, plus .csv, ex:   INFILE.csv",
      "",
      "",
  };
  LineFile screen = open_console_file(console);
  for (const std::string& line : lines)
    write_line(screen, line);
  close_file(screen);
}

}  // namespace cardcsv
