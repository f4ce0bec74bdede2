// Messages on standard output and the usage screen's line stream on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cardcsv {

class Console {
 public:
  virtual ~Console() = default;
  // One line on standard output, followed by CR LF, handed over before returning.
  virtual void print_line(std::string_view text) = 0;
  // One line on standard error, followed by CR LF.
  virtual void error_line(std::string_view text) = 0;
  // Whether someone reads standard error on a terminal: hints for a person go there only, so
  // that scripts see no change.
  virtual bool error_is_terminal() const { return false; }
  // A status line on standard error, redrawn in place of the one before (an empty text clears
  // it); only where standard error is a terminal.
  virtual void error_status(std::string_view) {}
};

// Writes straight to file descriptors 1 and 2. On an interactive terminal, control bytes that a
// message carries from the input are shown as \xHH, so a vCard cannot drive the terminal; to a
// file or a pipe every byte goes out as given.
class RealConsole : public Console {
 public:
  RealConsole();
  void print_line(std::string_view text) override;
  void error_line(std::string_view text) override;
  bool error_is_terminal() const override { return error_is_terminal_; }
  void error_status(std::string_view text) override;

 private:
  bool output_is_terminal_;
  bool error_is_terminal_;
};

// Keeps everything printed, for tests and the fuzzer.
class RecordingConsole : public Console {
 public:
  void print_line(std::string_view text) override;
  void error_line(std::string_view text) override;
  bool error_is_terminal() const override { return error_terminal; }
  void error_status(std::string_view text) override;
  std::string output;
  std::string error;
  std::vector<std::string> statuses;  // every status line drawn, "" for a clear
  bool error_terminal = false;
};

void print_message(Console& console, std::string_view text);

// "a\tb\x1b" becomes "a\x09b\x1B": control bytes 0x00 to 0x1F and 0x7F as \xHH.
std::string show_control_bytes(std::string_view text);

}  // namespace cardcsv
