/*
 * Decodes base64 text into bytes, even when it arrives in pieces: append carries an unfinished
 * group of letters over to its next call, and finish writes out what the last group holds. A table
 * lookup sorts each character into a letter value, padding, white space or a bad character.
 */
#include "convert/base64.h"

#include <array>

namespace cardcsv {

namespace {

constexpr int kSkip = -2;
constexpr int kBad = -1;
// One past the letter values 0 to 63, so it cannot be mistaken for one.
constexpr int kPad = 64;

constexpr std::array<int8_t, 256> letter_table() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table)
    entry = kBad;
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(letters[i])] = static_cast<int8_t>(i);
  for (const char c : {' ', '\t', '\r', '\n'})
    table[static_cast<unsigned char>(c)] = kSkip;
  table[static_cast<unsigned char>('=')] = kPad;
  return table;
}

constexpr std::array<int8_t, 256> kLetters = letter_table();

}  // namespace

// On failure, out keeps the bytes decoded before it.
bool Base64Decoder::append(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (failed_) return false;
    const int letter = kLetters[static_cast<unsigned char>(c)];
    if (letter == kSkip) continue;
    if (letter == kPad) {
      // Padding ends a group of two or three letters, and nothing but padding may follow it.
      ++padding_;
      // Two letters take up to two signs and three letters one; a sign straight after a full group
      // fails, since letters_ is then 0.
      failed_ = letters_ < 2 || letters_ + padding_ > 4;
      continue;
    }
    if (letter == kBad || padding_ > 0) {
      failed_ = true;
      return false;
    }
    bits_ = (bits_ << 6) | static_cast<uint32_t>(letter);
    if (++letters_ == 4) {
      out += static_cast<char>(bits_ >> 16);
      out += static_cast<char>(bits_ >> 8);
      out += static_cast<char>(bits_);
      bits_ = 0;
      letters_ = 0;
    }
  }
  return !failed_;
}

bool Base64Decoder::finish(std::string& out) {
  if (failed_ || letters_ == 1) return false;
  // Two letters hold 12 bits, whose top 8 make one byte; three hold 18, which make two. The
  // padding itself is not required here.
  if (letters_ == 2) out += static_cast<char>(bits_ >> 4);
  if (letters_ == 3) {
    out += static_cast<char>(bits_ >> 10);
    out += static_cast<char>(bits_ >> 2);
  }
  bits_ = 0;
  letters_ = 0;
  padding_ = 0;
  return true;
}

bool decode_base64(std::string_view text, std::string& out) {
  Base64Decoder decoder;
  return decoder.append(text, out) && decoder.finish(out);
}

}  // namespace cardcsv
