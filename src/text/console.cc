#include "text/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/interruption.h"

namespace cardcsv {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A reader that has stopped reading must not hold an interrupted run.
      if (errno == EINTR && interrupting_signal() == 0) continue;
      return;  // A console that cannot be written to has no one to tell.
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// One write for the line and its CR LF: a short line is put together on the stack.
void write_line_to(int fd, bool terminal, std::string_view text) {
  char short_line[256];
  if (!terminal && text.size() + 2 <= sizeof short_line) {
    std::memcpy(short_line, text.data(), text.size());
    std::memcpy(short_line + text.size(), "\r\n", 2);
    write_all(fd, std::string_view(short_line, text.size() + 2));
    return;
  }
  std::string line = terminal ? show_control_bytes(text) : std::string(text);
  line += "\r\n";
  write_all(fd, line);
}

}  // namespace

std::string show_control_bytes(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

RealConsole::RealConsole()
    : output_is_terminal_(::isatty(STDOUT_FILENO) == 1),
      error_is_terminal_(::isatty(STDERR_FILENO) == 1) {}

void RealConsole::print_line(std::string_view text) {
  write_line_to(STDOUT_FILENO, output_is_terminal_, text);
}

void RealConsole::error_line(std::string_view text) {
  write_line_to(STDERR_FILENO, error_is_terminal_, text);
}

void RecordingConsole::print_line(std::string_view text) {
  output.append(text);
  output += "\r\n";
}

void RealConsole::error_status(std::string_view text) {
  if (!error_is_terminal_) return;
  // Back to the line's start, the text, then the rest of the line cleared.
  write_all(STDERR_FILENO, "\r" + show_control_bytes(text) + "\x1b[K");
}

void RecordingConsole::error_status(std::string_view text) {
  statuses.emplace_back(text);
}

void RecordingConsole::error_line(std::string_view text) {
  error.append(text);
  error += "\r\n";
}

void print_message(Console& console, std::string_view text) {
  console.print_line(text);
}

}  // namespace cardcsv
