#pragma once

#include <string_view>

#include "text/console.h"

namespace cardcsv {

// Writes the usage screen to standard error, each line ending CR LF.
void show_usage(Console& console, std::string_view program_name);

}  // namespace cardcsv
