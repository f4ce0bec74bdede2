/*
 * Works out, after a capacity failure, the option value with which the same input would convert,
 * and prints it. hint_at_capacity lifts the key limit and chooses a helper by the kind of error;
 * each helper reads the inputs again and counts over the kept keys. A FatalError from that second
 * read ends here, so the first message stands alone.
 */
#include "app/capacity_hint.h"

#include <algorithm>

#include "text/text.h"

namespace cardcsv {

namespace {

void hint_at_key_capacity(RunInputs& inputs, const ReadSettings& unlimited,
                          const ColumnChoice& choice, Console& console) {
  const int64_t keys = kept_key_count(inputs.discover(unlimited), choice);
  console.error_line("The input holds " + to_decimal(keys) +
                     " distinct keys: --max-tags=" + to_decimal(keys) + " converts it.");
}

void hint_at_value_capacity(RunInputs& inputs, const ReadSettings& unlimited,
                            const ColumnChoice& choice, Console& console) {
  KeyCounts counts;
  const TagTable table = inputs.discover(unlimited, &counts);
  size_t most = 0;
  for (size_t i = 0; i < counts.most_values.size(); ++i) {
    // A key left out of the table needs no room: with 40 values under an excluded key and 14 under
    // the fullest kept one, the hint says 14.
    if (is_kept(table, i, choice)) most = std::max(most, counts.most_values[i]);
  }
  const std::string values = to_decimal(static_cast<int64_t>(most));
  console.error_line("A card holds " + values +
                     " distinct values under one key: --max-values=" + values + " converts it.");
}

}  // namespace

int64_t kept_key_count(const TagTable& table, const ColumnChoice& choice) {
  int64_t kept = 0;
  for (size_t i = 0; i < table.keys.size(); ++i)
    kept += is_kept(table, i, choice) ? 1 : 0;
  return kept;
}

void hint_at_capacity(const FatalError& error, RunInputs& inputs, const ReadSettings& read,
                      const ColumnChoice& choice, Console& console) {
  // Tested first, so that a script does not pay for a second read.
  if (!console.error_is_terminal()) return;
  ReadSettings unlimited = read;
  // The other settings stay those of the failed read, so the same keys are found.
  unlimited.max_tag_index = kUnlimitedIndex;
  try {
    if (error.kind == FailureKind::KeyCapacity) {
      hint_at_key_capacity(inputs, unlimited, choice, console);
    } else if (error.kind == FailureKind::ValueCapacity) {
      hint_at_value_capacity(inputs, unlimited, choice, console);
    }
  } catch (const FatalError&) {
    // Past even the largest capacity, or unreadable now: no hint to give.
  }
}

}  // namespace cardcsv
