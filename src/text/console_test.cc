/*
 * Checks in memory that control bytes become visible hex and that even an empty message ends its
 * line.
 */
#include "text/console.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

using namespace std::string_literals;

TEST(ConsoleTest, ControlBytesAreShownAsHexOnATerminal) {
  EXPECT_EQ(show_control_bytes("plain [text] \xC3\xA9"), "plain [text] \xC3\xA9");
  // The s suffix keeps the text's length, so the bytes from \0 on are tested too.
  EXPECT_EQ(show_control_bytes("a\tb\x1B[2J\r\n\0\x7F"s), "a\\x09b\\x1B[2J\\x0D\\x0A\\x00\\x7F");
}

TEST(ConsoleTest, MessagesEndWithCrLf) {
  RecordingConsole console;
  print_message(console, "3 total written.");
  print_message(console, "");
  EXPECT_EQ(console.output, "3 total written.\r\n\r\n");
}

}  // namespace
}  // namespace cardcsv
