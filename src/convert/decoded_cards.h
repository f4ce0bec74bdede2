// The reading layer of --decode, shared by both passes: the cards of a stretch, each read whole
// in logical lines, with canonical keys and decoded values.
//
// A card is read whole before any of it is used, since a group's label (item1.X-ABLabel:Work)
// may come after the properties it names.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/canonical_key.h"
#include "convert/logical_lines.h"
#include "convert/value_decoding.h"
#include "text/line_file.h"

namespace cardcsv {

// A console line that decoding asks for. A line with a once_key is shown once per run: the
// first of its key in file order.
struct DecodeMessage {
  std::string once_key;
  std::string text;
};

class DecodedCards {
 public:
  // Reads input up to the stretch end `to`: the unit whose end marker is the first to start a
  // line past it (see is_stretch_end) is the stretch's last. input_encoding: what the whole file
  // was converted from, empty when it is read as it stands.
  // With values false only the keys are read (value may not be called), which costs less.
  DecodedCards(LineFile& input, uint64_t to, const std::string& input_encoding = "",
               bool values = true);
  ~DecodedCards();

  // For a stretch that starts at from > 0: skips to just past its first end marker; the cards
  // before it are the previous stretch's. False when the stretch has none.
  bool skip_to_first_card(uint64_t from);

  enum class Unit { OutsideLine, Card };

  // Reads the next unit: a logical line outside any card, or a whole card (from its BEGIN:VCARD
  // line to its END:VCARD line or the end of the data). False at the end of the data and after
  // the stretch's last unit.
  bool next();

  Unit unit() const { return unit_; }
  // A card: whether its END:VCARD line was there (not so at the end of the data).
  bool card_has_end() const { return card_has_end_; }

  // The properties of the unit that take a place in the table, in their order: a card's own
  // properties, or the line outside a card when it holds a key. Inline binary values and group
  // labels are not among them.
  size_t property_count() const { return properties_.size(); }
  const std::string& key(size_t i) const { return *properties_[i].key; }
  // A slot the caller may keep a number in for the key of property i (its column, say), that
  // the next property with the same key finds again; -1 until the caller sets it.
  int& key_note(size_t i);
  // The decoded value of property i; messages gets what decoding had to say. The view lives
  // until the next call.
  std::string_view value(size_t i, std::vector<DecodeMessage>& messages);

  // Whether the data ended within this stretch's reading: no stretch after it has any.
  bool data_ended() const {
    return data_ended_ || (at_end_of_input(input_) && !lines_reader_.holds_more());
  }

 private:
  struct ParsedKey;  // what a raw key spelling says, kept for the next card that spells it so
  struct Property {
    size_t line = 0;  // in lines_
    ParsedKey* parsed = nullptr;
    const std::string* key = nullptr;  // parsed->canonical, or one of labelled_keys_
    bool labelled = false;             // its key has the types of its group's labels
    int own_note = -1;
  };
  struct StoredLine {
    size_t offset = 0;  // in arena_, which holds the whole line, or only its group prefix when
    size_t size = 0;    // values are not read (and it is no label)
    size_t key_end = 0;
    size_t group_size = 0;  // of the group prefix with its "."
    ParsedKey* parsed = nullptr;
    bool binary = false;  // inline binary: no place in a table
    bool version21 = false;
  };

  bool read_line();
  void read_card();
  StoredLine& store_line(std::string_view text, size_t key_end);
  void resolve_properties();
  void resolve_outside_line();
  ParsedKey& parsed(std::string_view spelling);  // a key without its group
  std::string_view line_text(size_t line) const;
  std::string decode_label(const StoredLine& line, const ParsedKey& key);
  std::string_view decode(const StoredLine& line, const ParsedKey& key, std::string_view raw_key,
                          const std::string& canonical, std::vector<DecodeMessage>& messages);

  LineFile& input_;
  const uint64_t to_;
  // Set when the file was converted: its values are UTF-8 already, and only quoted-printable
  // bytes may still need a charset, their own or (unless it is a 16- or 32-bit one) this one.
  const bool converted_;
  const bool values_;
  std::string bytes_charset_;
  LogicalLines lines_reader_;
  LogicalLine line_;
  bool line_pending_ = false;
  bool done_ = false;
  bool data_ended_ = false;

  Unit unit_ = Unit::OutsideLine;
  bool card_has_end_ = false;
  std::string arena_;  // the unit's lines, one after another
  std::vector<StoredLine> lines_;
  std::vector<Property> properties_;
  std::deque<std::string> labelled_keys_;  // a deque: its strings stay where they are
  std::string card_charset_;  // the first charset other than UTF-8 that the card declares

  // Looked up by the spelling as read, without building a string for it.
  struct SpellingHash {
    using is_transparent = void;
    size_t operator()(std::string_view spelling) const {
      return std::hash<std::string_view>{}(spelling);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<ParsedKey>, SpellingHash, std::equal_to<>>
      parsed_keys_;
  // The spellings met last, by a cheap hash, in front of the map: a file spells its keys alike.
  struct Recent {
    std::string_view spelling;  // the map's own copy
    ParsedKey* key = nullptr;
  };
  std::array<Recent, 64> recent_{};
  CharsetConverter converter_;
  std::string decoded_[3];  // the steps of one value's decoding
};

// Whether a logical line is the end marker at which a stretch with end `to` ends and the next
// one begins: a whole LF-ended line of the file, not folded, reading END:VCARD, whose line before
// starts at or past `to` and does not end in "=" (so it cannot be a soft-broken value's tail).
// Both stretches around `to` judge the same line by this alone.
bool is_stretch_end(const LogicalLine& line, uint64_t to);

}  // namespace cardcsv
