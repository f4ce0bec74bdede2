// Base64 as real exports write it: folded over many lines, with white space and line breaks
// anywhere, with or without its padding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cardcsv {

// Decodes a value piece by piece, so that a long one never needs its whole text at once.
class Base64Decoder {
 public:
  // Appends the bytes text decodes to out. Spaces, tabs, CRs and LFs are skipped anywhere; false,
  // from then on, at any other byte that is no base64 letter, or at a letter after padding.
  bool append(std::string_view text, std::string& out);

  // Ends the value: false when what came was not whole base64 (one letter left over, or a bad
  // byte before); two or three letters left over are a last group without its padding.
  bool finish(std::string& out);

 private:
  uint32_t bits_ = 0;  // the letters of the group begun, six bits each
  int letters_ = 0;    // in bits_
  int padding_ = 0;    // "=" seen
  bool failed_ = false;
};

// The whole of text decoded into out, as above; false when it is not base64.
bool decode_base64(std::string_view text, std::string& out);

}  // namespace cardcsv
