// After a capacity message, on a terminal's standard error only (scripts see no change): the
// --max-tags=N or --max-values=N that would convert the input.
#pragma once

#include "app/run_inputs.h"
#include "convert/column_choice.h"
#include "convert/fatal_error.h"
#include "text/console.h"

namespace cardcsv {

// For a key or value capacity error, reads the inputs again with no capacity to find the one
// they need (only the keys choice keeps count); says nothing for any other error, and nothing
// when the inputs cannot be read again.
void hint_at_capacity(const FatalError& error, RunInputs& inputs, const ReadSettings& read,
                      const ColumnChoice& choice, Console& console);

// The number of keys of table that choice keeps.
int64_t kept_key_count(const TagTable& table, const ColumnChoice& choice);

}  // namespace cardcsv
