/*
 * Runs append_date and street_line over tables of literal inputs, with a new output string for
 * each case. A failed expectation doesn't end the loop, so one run reports every failing case with
 * its input.
 */
#include "convert/import_dates.h"

#include <gtest/gtest.h>

#include <string>

namespace cardcsv {
namespace {

TEST(ImportDatesTest, DatesInEachForm) {
  const struct {
    const char* value;
    DateForm form;
    // Empty for two reasons: --03-04 is read but has no year to show, while 1815-13-10 fails on
    // month 13.
    const char* shown;
  } cases[] = {
      {"1815-12-10", DateForm::Iso, "1815-12-10"},
      {"18151210", DateForm::Iso, "1815-12-10"},
      {"--1210", DateForm::Iso, "--12-10"},
      {"1815-12-10T00:00:00Z", DateForm::MonthDayYear, "12/10/1815"},
      {"--12-10", DateForm::MonthDayYear, "12/10"},
      {"0815-03-04", DateForm::Year, "815"},
      {"0815-03-04", DateForm::Month, "3"},
      {"0815-03-04", DateForm::Day, "4"},
      {"--03-04", DateForm::Year, ""},
      // Not a date: kept as written where the date shows whole, nothing for its numbers.
      {"sometime", DateForm::Iso, "sometime"},
      {"1815-13-10", DateForm::Year, "1815-13-10"},
      {"1815-13-10", DateForm::Month, ""},
  };
  for (const auto& c : cases) {
    // Starts filled because append_date must add to out and keep what it holds.
    std::string out = "x";
    append_date(out, c.value, c.form);
    EXPECT_EQ(out, std::string("x") + c.shown) << c.value;
  }
}

TEST(ImportDatesTest, StreetLinesSkipEmptyLinesAndTheThirdTakesTheRest) {
  const struct {
    const char* street;
    const char* extended;
    size_t k;
    const char* line;
  } cases[] = {
      {"12 High St", "", 0, "12 High St"},
      {"12 High St", "", 1, ""},
      {"12 High St", "Flat 2", 1, "Flat 2"},
      {"a\n\nb", "c", 1, "b"},
      {"a\nb", "c\nd", 2, "c\nd"},
      {"a\nb\nc", "", 2, "c"},
      {"", "\nFlat 2\n", 0, "Flat 2"},
      {"", "Flat 2", 0, "Flat 2"},
      {"", "Flat 2", 1, ""},
      {"12 High St", "Flat 2", 2, ""},
      {"", "", 0, ""},
  };
  for (const auto& c : cases) {
    // Joined lines must replace this text: c is assigned, then a line feed and d appended. The
    // returned view may point into out, so out must outlive the comparison.
    std::string out = "stale";
    EXPECT_EQ(street_line(c.street, c.extended, c.k, out), c.line)
        << c.street << " | " << c.extended << " | " << c.k;
  }
}

}  // namespace
}  // namespace cardcsv
