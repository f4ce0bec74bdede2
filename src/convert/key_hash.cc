/*
 * Upper-cases a word byte by byte through upper_byte.
 */
#include "convert/key_hash.h"

namespace cardcsv::key_words {

uint64_t fold_word_by_table(uint64_t word) {
  uint64_t folded = 0;
  for (int shift = 0; shift < 64; shift += 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    // Made unsigned first, since a negative char would sign-extend over the bytes above.
    folded |= static_cast<uint64_t>(static_cast<unsigned char>(upper_byte(c))) << shift;
  }
  return folded;
}

}  // namespace cardcsv::key_words
