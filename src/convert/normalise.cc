/*
 * Rewrites telephone numbers and structured addresses for the table and hands other values through
 * as views. The rule comes from the key's prefix alone. The rewriting is done by two append
 * functions, which add to whatever their string already holds, so apply_rule clears the scratch
 * string before it calls them.
 */
#include "convert/normalise.h"

#include <cstring>

namespace cardcsv {

void append_phone(std::string& out, std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.size() != 10 && value.size() != 11) {
    out.append(value);
    return;
  }
  // 10 characters group as 3-3-4, 11 as 1-3-3-4: the groups copied whole, a hyphen between.
  const size_t first = value.size() - 10;  // 0, or 1 for the leading group of one
  // Room for the longer form: 11 characters and 3 hyphens. The 10-character form fills 12.
  char grouped[14];
  char* p = grouped;
  if (first == 1) {
    *p++ = value[0];
    *p++ = '-';
  }
  const char* digits = value.data() + first;
  std::memcpy(p, digits, 3);
  p[3] = '-';
  std::memcpy(p + 4, digits + 3, 3);
  p[7] = '-';
  std::memcpy(p + 8, digits + 6, 4);
  out.append(grouped, static_cast<size_t>(p + 12 - grouped));
}

void append_address(std::string& out, std::string_view value) {
  bool first = true;
  for (;;) {
    const size_t semicolon = value.find(';');
    const std::string_view component = value.substr(0, semicolon);
    if (!component.empty()) {
      // Written only once a component is out, so ";a;" gives "a" with no break before or after it.
      if (!first) out.append("\\n");
      out.append(component);
      first = false;
    }
    // Tested after the append, since the last component has no ";" behind it.
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
}

std::string format_phone(std::string_view value) {
  std::string out;
  append_phone(out, value);
  return out;
}

std::string join_address(std::string_view value) {
  std::string out;
  append_address(out, value);
  return out;
}

ValueRule value_rule(std::string_view key) {
  if (key.starts_with("TEL;")) return ValueRule::Phone;
  if (key.starts_with("ADR;")) return ValueRule::Address;
  return ValueRule::Keep;
}

ValueRule value_rule(std::string_view key, const ReadingMode& mode) {
  const ValueRule rule = value_rule(key);
  if (rule == ValueRule::Address && !mode.joins_addresses) return ValueRule::Keep;
  if (rule == ValueRule::Phone && !mode.formats_phones) return ValueRule::Keep;
  return rule;
}

std::string_view apply_rule(ValueRule rule, std::string_view value, std::string& scratch) {
  // These return the caller's own view and leave scratch untouched, so the result lives as long as
  // value does. For the rewriting rules value must not point into scratch, which is cleared before
  // value is read.
  if (rule == ValueRule::Keep || rule == ValueRule::Drop) return value;
  scratch.clear();
  if (rule == ValueRule::Phone) {
    append_phone(scratch, value);
  } else {
    append_address(scratch, value);
  }
  return scratch;
}

std::string_view normalise_value(std::string_view key, std::string_view value,
                                 std::string& scratch) {
  return apply_rule(value_rule(key), value, scratch);
}

}  // namespace cardcsv
