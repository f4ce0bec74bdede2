#include "convert/key_spellings.h"

#include <algorithm>

#include "convert/value_decoding.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// Parsed spellings kept at most: enough for every real file, and a bound for a hostile one.
constexpr size_t kParsedKeyLimit = 4096;

}  // namespace

void KeySpellings::bound() {
  if (parsed_.size() <= kParsedKeyLimit) return;
  parsed_.clear();
  recent_.fill(Recent{});
}

void KeySpellings::remember(std::string_view spelling, ParsedKey* key) {
  if (without_group(spelling).size() == spelling.size() &&
      spelling.find('"') == std::string_view::npos) {
    // The newest first: the one it pushes out of the set's first place takes the second.
    const KeyHead head = key_head<false>(spelling);
    Recent* set = &recent_[set_of(head, spelling.size())];
    std::move_backward(set, set + kWays - 1, set + kWays);
    set[0] = Recent{spelling, head, key};
  }
}

[[gnu::noinline]] ParsedKey& KeySpellings::parsed(std::string_view spelling) {
  auto found = parsed_.find(spelling);
  if (found != parsed_.end()) {
    remember(found->first, found->second.get());
    return *found->second;
  }
  auto key = std::make_unique<ParsedKey>();
  key->parts = parse_key(spelling);
  key->canonical = canonical_key(key->parts);
  const std::string& name = key->parts.name;
  key->label = name == "X-ABLABEL";
  key->version = name == "VERSION";
  key->structured = name == "N" || name == "ORG";
  key->address = name == "ADR";
  if (key->structured || key->address) key->part_separator = ';';
  if (name == "CATEGORIES" || name == "NICKNAME") key->part_separator = ',';
  key->agent = name == "AGENT";
  key->begin_marker = equals_upper(spelling, "BEGIN");
  key->end_marker = equals_upper(spelling, "END");
  // A charset other than UTF-8 is the card's for its 8-bit text, group labels included, which
  // both passes must read alike.
  const bool card_charset = !key->parts.charset.empty() && !is_utf8_name(key->parts.charset);
  key->special = key->version || key->agent || key->begin_marker || key->end_marker || card_charset;
  const auto added = parsed_.emplace(std::string(spelling), std::move(key)).first;
  remember(added->first, added->second.get());
  return *added->second;
}

}  // namespace cardcsv
