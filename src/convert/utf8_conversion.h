// One conversion to UTF-8 with iconv, for a single value and for a whole file alike.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace cardcsv {

// The converter is closed on every way out.
class Utf8Conversion {
 public:
  // From encoding, in any case. A name iconv does not know, an empty one, or one holding a 0x00
  // byte gives a conversion that is not ok().
  explicit Utf8Conversion(const std::string& encoding);
  ~Utf8Conversion();
  Utf8Conversion(const Utf8Conversion&) = delete;
  Utf8Conversion& operator=(const Utf8Conversion&) = delete;

  bool ok() const { return converter_ != reinterpret_cast<iconv_t>(-1); }

  // Starts again in the initial shift state.
  void restart();

  enum class Stop {
    Done,     // every byte of in was converted
    Invalid,  // in goes on with bytes that are no character of the encoding
    Cut,      // in ends in a character cut short, which the next bytes may complete
  };

  // Appends in, converted, to out, as far as it goes; in keeps the bytes that were not converted.
  Stop convert(std::string_view& in, std::string& out);

  // Appends what ends the shift state to out, once the input is all converted; false when it
  // cannot.
  bool finish(std::string& out);

 private:
  iconv_t converter_;
};

}  // namespace cardcsv
