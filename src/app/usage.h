#pragma once

#include <string>
#include <string_view>

#include "text/console.h"

namespace cardcsv {

// Writes the usage screen to standard error, each line ending CR LF.
void show_usage(Console& console, std::string_view program_name);

// Writes the full help (every option, the exit statuses, examples) to standard output.
void show_full_help(Console& console);

// The full help as one block of text, lines separated by LF.
const std::string& full_help_text();

}  // namespace cardcsv
