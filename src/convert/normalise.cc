#include "convert/normalise.h"

namespace cardcsv {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void append_phone(std::string& out, std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.size() == 10) {
    out.append(value.substr(0, 3)).append("-");
    out.append(value.substr(3, 3)).append("-");
    out.append(value.substr(6, 4));
  } else if (value.size() == 11) {
    out.append(value.substr(0, 1)).append("-");
    out.append(value.substr(1, 3)).append("-");
    out.append(value.substr(4, 3)).append("-");
    out.append(value.substr(7, 4));
  } else {
    out.append(value);
  }
}

void append_address(std::string& out, std::string_view value) {
  bool first = true;
  for (;;) {
    const size_t semicolon = value.find(';');
    const std::string_view component = value.substr(0, semicolon);
    if (!component.empty()) {
      if (!first) out.append("\\n");
      out.append(component);
      first = false;
    }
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
  if (starts_with(key, "TEL;")) return ValueRule::Phone;
  if (starts_with(key, "ADR;")) return ValueRule::Address;
  return ValueRule::Keep;
}

std::string_view apply_rule(ValueRule rule, std::string_view value, std::string& scratch) {
  if (rule == ValueRule::Keep) return value;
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
