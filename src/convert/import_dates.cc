#include "convert/import_dates.h"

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

// A number of a date, which is never negative, without a string of its own.
void append_number(std::string& out, int number) {
  char digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < sizeof digits);
  while (count > 0)
    out += digits[--count];
}

void append_two(std::string& out, int number) {
  if (number < 10) out += '0';
  append_number(out, number);
}

}  // namespace

void append_date(std::string& out, std::string_view value, DateForm form) {
  Date date;
  if (!read_date(value, date)) {
    if (form != DateForm::Month && form != DateForm::Day) out.append(value);
    return;
  }
  switch (form) {
    case DateForm::Iso:
      if (date.year >= 0) {
        append_number(out, date.year);
      } else {
        out += '-';
      }
      out += '-';
      append_two(out, date.month);
      out += '-';
      append_two(out, date.day);
      break;
    case DateForm::MonthDayYear:
      append_number(out, date.month);
      out += '/';
      append_number(out, date.day);
      if (date.year >= 0) {
        out += '/';
        append_number(out, date.year);
      }
      break;
    case DateForm::Year:
      if (date.year >= 0) append_number(out, date.year);
      break;
    case DateForm::Month:
      append_number(out, date.month);
      break;
    case DateForm::Day:
      append_number(out, date.day);
      break;
  }
}

void append_street_line(std::string& out, std::string_view street, std::string_view extended,
                        size_t k) {
  // The lines of the street and then of the extended address, the empty ones left out.
  size_t line = 0;
  for (std::string_view text : {street, extended}) {
    while (!text.empty()) {
      const size_t lf = text.find('\n');
      if (lf != 0) {
        if (line == k || (k == 2 && line > k)) {
          if (line > k) out += '\n';
          out.append(text.substr(0, lf));
        }
        if (++line > k && k != 2) return;
      }
      if (lf == std::string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
  }
}

}  // namespace cardcsv
