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
  // the key ends at the line's first ":". Inline: every property line comes here first.
  ParsedKey* recent(std::string_view raw_key) {
    const Recent& recent = recent_slot(raw_key);
    return recent.key != nullptr && exact_key_equals(recent.spelling, raw_key) ? recent.key
                                                                               : nullptr;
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
  // The spellings met last, by a cheap hash, in front of the map.
  struct Recent {
    std::string_view spelling;  // the map's own copy
    ParsedKey* key = nullptr;
  };

  Recent& recent_slot(std::string_view spelling) {
    // The length and the first and last eight bytes tell nearly every spelling of a file apart.
    const uint64_t first = key_words::word_at(spelling, 0);
    const uint64_t last = spelling.size() > 8 ? load8(spelling.data() + spelling.size() - 8) : 0;
    const uint64_t hash =
        (first ^ (last * 0x9E3779B97F4A7C15ull) ^ spelling.size()) * 0xBF58476D1CE4E5B9ull;
    return recent_[(hash >> 56) % recent_.size()];
  }
  void remember(std::string_view spelling, ParsedKey* key);

  std::unordered_map<std::string, std::unique_ptr<ParsedKey>, SpellingHash, std::equal_to<>>
      parsed_;
  std::array<Recent, 256> recent_{};
};

}  // namespace cardcsv
