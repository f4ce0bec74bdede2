#include "app/command_line.h"

#include <string_view>

namespace cardcsv {

namespace {

constexpr int kMaxCapacity = 1000000;
constexpr int kMaxThreads = 256;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string without_surrounding_quotes(std::string_view value) {
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

// A whole number from 1 to limit, digits only; -1 for anything else.
int parse_count(std::string_view text, int limit) {
  if (text.empty() || text.size() > 16) return -1;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= limit ? static_cast<int>(value) : -1;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  static const std::string kNoArgument;
  auto argument = [&arguments](size_t i) -> const std::string& {
    return i < arguments.size() ? arguments[i] : kNoArgument;
  };

  CommandLine command;
  RunOptions& options = command.options;
  size_t i = 1;

  // The value after -i or -o; one that looks like an option empties the name and is examined next.
  auto take_name = [&](std::string& name) {
    name = without_surrounding_quotes(argument(i + 1));
    if (starts_with(name, "-") || starts_with(name, "/")) {
      name.clear();
    } else {
      ++i;
    }
  };
  // The number after "--option=", or -1 with the command made Invalid.
  auto take_count = [&](std::string_view option, std::string_view word, int limit) {
    const std::string_view text = word.substr(option.size() + 1);
    const int count = parse_count(text, limit);
    if (count < 0) {
      command.request = Request::Invalid;
      command.message =
          "Invalid value for " + std::string(option) + ": [" + std::string(text) + "]";
    }
    return count;
  };

  while (!argument(i).empty()) {
    const std::string_view word = argument(i);
    if (word == "-i" || word == "/i") {
      take_name(options.input_name);
    } else if (word == "-o" || word == "/o") {
      take_name(options.output_name);
    } else if (word == "?" || word == "-?" || word == "/?" || word == "--help") {
      command.request = Request::Help;
      return command;
    } else if (word == "--version") {
      command.request = Request::Version;
      return command;
    } else if (word == "--decode") {
      options.decode = true;
    } else if (starts_with(word, "--input-encoding=")) {
      options.input_encoding = word.substr(17);
    } else if (starts_with(word, "--input=")) {
      options.input_name = word.substr(8);
    } else if (starts_with(word, "--output=")) {
      options.output_name = word.substr(9);
    } else if (starts_with(word, "--max-tags=")) {
      const int capacity = take_count("--max-tags", word, kMaxCapacity);
      if (capacity < 0) return command;
      options.max_tag_index = capacity - 1;
    } else if (starts_with(word, "--max-values=")) {
      const int capacity = take_count("--max-values", word, kMaxCapacity);
      if (capacity < 0) return command;
      options.max_slot_index = capacity - 1;
    } else if (starts_with(word, "--threads=")) {
      const int threads = take_count("--threads", word, kMaxThreads);
      if (threads < 0) return command;
      options.threads = static_cast<unsigned>(threads);
    }
    ++i;
  }

  if (i == 1 || options.input_name.empty()) {
    command.request = Request::Usage;
    return command;
  }
  if (options.output_name.empty()) options.output_name = options.input_name + ".csv";
  command.request = Request::Convert;
  return command;
}

}  // namespace cardcsv
