// The keys of the decoding reader, parsed once per spelling: a file spells its keys alike from
// card to card, so each spelling is parsed once and then found again as it was read, without
// building a string for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "convert/decoded_property.h"
#include "convert/key_hash.h"

namespace cardcsv {

class KeySpellings {
 public:
  // The key of a spelling met lately, null for any other. Only spellings that look grouped
  // neither themselves nor hold a quote are remembered, so that a hit tells of no group, and that
  // the key ends at the line's first ":". `readable` bytes from the key's start may be read (its
  // line's): from 16 on, the key's head is read in one load. Inline: every property line comes
  // here first.
  CARDCSV_HOT_INLINE ParsedKey* recent(std::string_view raw_key, size_t readable) {
    const KeyHead head = readable >= 16 ? key_head_padded<false>(raw_key.data(), raw_key.size())
                                        : key_head<false>(raw_key);
    const Recent* set = &recent_[set_of(head, raw_key.size())];
    for (const Recent* recent = set; recent != set + kWays; ++recent) {
      if (recent->spelling.size() == raw_key.size() && recent->head == head &&
          recent->key != nullptr &&
          (raw_key.size() <= 16 || exact_key_equals(recent->spelling, raw_key))) {
        return recent->key;
      }
    }
    return nullptr;
  }

  // The key of a spelling without its group prefix, parsed if it is new.
  ParsedKey& parsed(std::string_view spelling);

  // Keeps the number of spellings within a bound that every real file stays under and that a
  // hostile one cannot pass: past it, they are parsed anew.
  void bound();

 private:
  // Looked up by the spelling as read, without building a string for it.
  struct SpellingHash {
    using is_transparent = void;
    size_t operator()(std::string_view spelling) const {
      return std::hash<std::string_view>{}(spelling);
    }
  };
  // The spellings met last, by the hash of their heads, in front of the map: two to a set, so
  // that two spellings a file uses on every card and that hash alike are both kept.
  struct Recent {
    std::string_view spelling;  // the map's own copy
    KeyHead head;
    ParsedKey* key = nullptr;
  };
  static constexpr size_t kWays = 2;

  // The first of the set's entries, from the hash's top 7 bits.
  static size_t set_of(KeyHead head, size_t size) { return (head_hash(head, size) >> 25) * kWays; }
  void remember(std::string_view spelling, ParsedKey* key);

  std::unordered_map<std::string, std::unique_ptr<ParsedKey>, SpellingHash, std::equal_to<>>
      parsed_;
  std::array<Recent, 128 * kWays> recent_{};  // by set_of
};

}  // namespace cardcsv
