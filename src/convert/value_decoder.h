// The value of one decoded property, as a vCard reader reads it: quoted-printable undone,
// converted to UTF-8 from its character set, escapes undone, a structured value split and joined
// again, an address's components joined by line feeds. The value is always UTF-8: a byte that
// its charset cannot convert is read as its Windows-1252 character, and that is told.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/card_values.h"
#include "convert/decoded_property.h"
#include "convert/value_decoding.h"

namespace cardcsv {

// Not shared between threads: each stretch has its own.
class ValueDecoder {
 public:
  // input_encoding: what the whole file was converted from before the passes, empty when it is
  // read as it stands. Its values are then UTF-8 already, and only quoted-printable bytes may
  // still need a charset: their own, or (unless it is a 16- or 32-bit one) the file's.
  explicit ValueDecoder(const std::string& input_encoding);

  bool converted() const { return converted_; }

  // The decoded value of property. card_charset: the charset another property of its card
  // declares, for 8-bit text without one of its own. messages gets what decoding had to say. The
  // view lives until the next call.
  std::string_view decode(const DecodedProperty& property, const std::string& card_charset,
                          std::vector<DecodeMessage>& messages);

  // The parts of property's value, each decoded as decode does the whole (what it has to say is
  // said there): false, with parts empty, for a key whose values have one part.
  bool decode_parts(const DecodedProperty& property, const std::string& card_charset,
                    ValueParts& parts);

  // The same parts as spans of the value where it lies, appended to parts, where it needs nothing
  // undone (no quoted-printable, no charset, no escape, UTF-8 already), as nearly every value
  // does; false, appending nothing, where decode_parts must build them, and for a key of one-part
  // values. The value must be followed by kSplitPadding readable bytes (byte_split.h).
  bool parts_as_read(const DecodedProperty& property, std::vector<ValueSpan>& parts) const;

 private:
  // Whether the value is UTF-8 with no quoted-printable, no charset and no escape to undo, as
  // nearly every value is.
  bool needs_nothing_undone(const DecodedProperty& property) const;
  // The same for the value as a whole, which an address's is not: its parts become lines.
  bool is_as_written(const DecodedProperty& property) const;
  // The value as UTF-8, from quoted-printable and its charset where it has them.
  std::string_view as_utf8(const DecodedProperty& property, const std::string& card_charset,
                           std::vector<DecodeMessage>& messages);
  std::string_view in_declared_charset(const DecodedProperty& property, std::string_view value,
                                       std::vector<DecodeMessage>& messages);
  std::string_view unescaped(const DecodedProperty& property, std::string_view value);

  const bool converted_;
  const std::string bytes_charset_;
  CharsetConverter converter_;
  std::string decoded_[3];  // the steps of one value's decoding
};

}  // namespace cardcsv
