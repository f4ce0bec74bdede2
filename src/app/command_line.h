// The command line: the input and output names, the capacities, and what the user asked for.
#pragma once

#include <string>
#include <vector>

#include "convert/card_reader.h"
#include "convert/tag_table.h"

namespace cardcsv {

struct RunOptions {
  std::string input_name;
  std::string output_name;
  int max_tag_index = MAX_TAG_INDEX;
  int max_slot_index = MAX_SLOT_INDEX;
  // Threads for each pass; 0: as many as default_thread_count gives.
  unsigned threads = 0;
  size_t stretch_size = Parallelism{}.stretch_size;
  bool decode = false;         // --decode
  std::string input_encoding;  // --input-encoding=NAME
};

enum class Request {
  Convert,  // options holds both names
  Help,     // "?", "-?", "/?" or --help: the usage screen, success
  Usage,    // no usable input name: the usage screen, usage status
  Version,  // --version
  Invalid,  // a capacity that is not a whole number in range; message says which
};

struct CommandLine {
  Request request = Request::Usage;
  RunOptions options;
  std::string message;
};

// Scans arguments[1...] until the first empty one. "-i NAME" and "-o NAME" take the next word,
// without one leading and one trailing double quote, unless it starts with "-" or "/": then the
// name is emptied and that word is read as an option. --input=NAME and --output=NAME take any
// name. A later name replaces an earlier one; the output name defaults to the input name plus
// ".csv". Help and --version answer at once; other words are ignored.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace cardcsv
