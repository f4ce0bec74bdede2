/*
 * Parses text strictly into records of fields and stops at the first breach of the format. One
 * position moves forward through the text: read takes records until the end, read_record takes
 * fields up to a CR LF, and the first character of a field decides between read_quoted and
 * read_bare. Each of these returns an empty string for success or the error, which ends up in the
 * table.
 */
#include "rfc4180_reader.h"

namespace cardcsv {

namespace {

class Reader {
 public:
  Reader(const std::string& text, char delimiter) : text_(text), delimiter_(delimiter) {}

  Rfc4180Table read() {
    Rfc4180Table table;
    while (at_ < text_.size() && table.error.empty()) {
      Rfc4180Record record;
      table.error = read_record(record);
      // With records of 3, 3 and 2 fields, the error names record 3. Empty text gives no records
      // and no error.
      if (table.error.empty() && !table.records.empty() &&
          record.size() != table.records.front().size()) {
        table.error = "record " + std::to_string(table.records.size() + 1) + " has " +
                      std::to_string(record.size()) + " fields, the first " +
                      std::to_string(table.records.front().size());
      }
      // A record with an error is kept too, so the last one shows how far the reading came.
      table.records.push_back(std::move(record));
    }
    return table;
  }

 private:
  std::string read_record(Rfc4180Record& record) {
    // A delimiter always leads to another field, so "a," before a line end gives two fields, the
    // second empty.
    for (;;) {
      Rfc4180Field field;
      const std::string error =
          text_.compare(at_, 1, "\"") == 0 ? read_quoted(field) : read_bare(field);
      if (!error.empty()) return error;
      record.push_back(std::move(field));
      if (text_.compare(at_, 2, "\r\n") == 0) {
        at_ += 2;
        return "";
      }
      if (at_ >= text_.size()) return "the last record has no CR LF";
      // Only a quoted field gets here, as in "a"b; a bare one stops at a delimiter, a CR or the
      // end.
      if (text_[at_] != delimiter_) return where("a field runs on past its end");
      ++at_;
    }
  }

  std::string read_bare(Rfc4180Field& field) {
    while (at_ < text_.size() && text_[at_] != delimiter_ && text_[at_] != '\r') {
      const char c = text_[at_];
      if (c == '"' || c == '\n') return where("a bare field holds a quote or a line feed");
      field.text += c;
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '\r' && text_.compare(at_, 2, "\r\n") != 0) {
      return where("a bare field holds a CR");
    }
    return "";
  }

  std::string read_quoted(Rfc4180Field& field) {
    field.quoted = true;
    ++at_;
    for (;;) {
      if (at_ >= text_.size()) return "a quoted field never ends";
      const char c = text_[at_++];
      if (c != '"') {
        // Quotes come in pairs inside the field: "a""b" gives a"b, and a quote without a second
        // one closes it.
        field.text += c;
      } else if (at_ < text_.size() && text_[at_] == '"') {
        field.text += '"';
        ++at_;
      } else {
        return "";
      }
    }
  }

  std::string where(const std::string& what) const {
    return what + " at byte " + std::to_string(at_);
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& text_;
  const char delimiter_;
  size_t at_ = 0;
};

}  // namespace

Rfc4180Table read_rfc4180(const std::string& text, char delimiter) {
  return Reader(text, delimiter).read();
}

}  // namespace cardcsv
