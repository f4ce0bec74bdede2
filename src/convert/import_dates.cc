#include "convert/import_dates.h"

#include <utility>

namespace cardcsv {

namespace {

struct Date {
  int year = -1;  // -1: none given
  int month = 0;
  int day = 0;
};

bool digits(std::string_view text, size_t at, size_t count, int& number) {
  if (at + count > text.size()) return false;
  number = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  return true;
}

// The month and day at `at`: MM-DD or MMDD, and nothing after but a time.
bool month_and_day(std::string_view text, size_t at, Date& date) {
  if (!digits(text, at, 2, date.month)) return false;
  at += 2;
  if (at < text.size() && text[at] == '-') ++at;
  if (!digits(text, at, 2, date.day)) return false;
  at += 2;
  const bool ends = at == text.size() || text[at] == 'T';
  return ends && date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31;
}

bool read_date(std::string_view text, Date& date) {
  if (text.size() >= 2 && text[0] == '-' && text[1] == '-') return month_and_day(text, 2, date);
  if (!digits(text, 0, 4, date.year)) return false;
  return month_and_day(text, text.size() > 4 && text[4] == '-' ? 5 : 4, date);
}

// A date's text, put together on the stack: ten bytes at most (1815-12-10, 12/10/1815).
class DateText {
 public:
  void add(char c) { bytes_[size_++] = c; }
  // A number of a date, which is never negative and has four digits at most.
  void add_number(int number) {
    char digits[4];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0 && count < sizeof digits);
    while (count > 0)
      add(digits[--count]);
  }
  void add_two(int number) {
    if (number < 10) add('0');
    add_number(number);
  }
  std::string_view text() const { return {bytes_, size_}; }

 private:
  char bytes_[16];
  size_t size_ = 0;
};

}  // namespace

void append_date(std::string& out, std::string_view value, DateForm form) {
  Date date;
  if (!read_date(value, date)) {
    if (form != DateForm::Month && form != DateForm::Day) out.append(value);
    return;
  }
  DateText text;
  switch (form) {
    case DateForm::Iso:
      if (date.year >= 0) {
        text.add_number(date.year);
      } else {
        text.add('-');
      }
      text.add('-');
      text.add_two(date.month);
      text.add('-');
      text.add_two(date.day);
      break;
    case DateForm::MonthDayYear:
      text.add_number(date.month);
      text.add('/');
      text.add_number(date.day);
      if (date.year >= 0) {
        text.add('/');
        text.add_number(date.year);
      }
      break;
    case DateForm::Year:
      if (date.year >= 0) text.add_number(date.year);
      break;
    case DateForm::Month:
      text.add_number(date.month);
      break;
    case DateForm::Day:
      text.add_number(date.day);
      break;
  }
  out.append(text.text());
}

std::string_view street_line(std::string_view street, std::string_view extended, size_t k,
                             std::string& out) {
  // Nearly every address has one line of street and one or none of extended address.
  if (street.find('\n') == std::string_view::npos &&
      extended.find('\n') == std::string_view::npos) {
    if (street.empty()) std::swap(street, extended);
    return k == 0 ? street : k == 1 ? extended : std::string_view();
  }
  // The lines of the street and then of the extended address, the empty ones left out.
  size_t line = 0;
  std::string_view found;
  bool joined = false;
  for (std::string_view text : {street, extended}) {
    while (!text.empty()) {
      const size_t lf = text.find('\n');
      const std::string_view piece = text.substr(0, lf);
      if (!piece.empty()) {
        if (line == k) {
          found = piece;
        } else if (line > k) {
          if (k != 2) return found;
          if (!joined) out.assign(found);
          joined = true;
          out += '\n';
          out.append(piece);
        }
        ++line;
      }
      if (lf == std::string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
  }
  return joined ? std::string_view(out) : found;
}

}  // namespace cardcsv
