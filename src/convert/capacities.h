// The capacities of a run, as given by default: how many distinct keys a file may hold, and how
// many distinct values one key may hold within one card.
#pragma once

namespace cardcsv {

// The highest index of the tag table: 31 distinct keys fit, a 32nd ends the run.
inline constexpr int MAX_TAG_INDEX = 30;

// The highest slot index of one tag within one card: 11 distinct values fit, a 12th ends the run.
inline constexpr int MAX_SLOT_INDEX = 10;

// The highest index that --max-tags and --max-values allow, which no input reaches in practice:
// where a count of the input's own is wanted, capacities are raised to it.
inline constexpr int kUnlimitedIndex = 999999;

}  // namespace cardcsv
