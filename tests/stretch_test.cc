// The file cut into stretches for several threads converts exactly as in one piece, wherever the
// cuts fall: each case is checked with stretches of 4 and 13 bytes, and of a 23rd and a fifth of
// the file on three threads, against one stretch on one thread.
#include <gtest/gtest.h>

#include <string>

#include "conversion_check.h"

namespace cardcsv {
namespace {

std::string cards(int count, const std::string& body) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "BEGIN:VCARD\r\nFN:" + std::to_string(i) + "\r\n" + body + "END:VCARD\r\n";
  return text;
}

struct Case {
  const char* what;
  std::string content;
  const char* expected_last_message;  // the run's last console line
};

TEST(StretchTest, CutsAnywhereGiveTheSameConversion) {
  const Case cases[] = {
      {"progress and duplicates across cuts", cards(25, "EMAIL:a\r\nEMAIL:a\r\nNOTE:n\r\n"),
       "25 total written."},
      {"nested BEGIN, padded and unpadded markers",
       "BEGIN:VCARD\nN:a\nBEGIN:VCARD\nN:b\n  end:vcard \nN:outside\nEND:VCARD\n"
       "BEGIN:VCARD\nEND:VCARD\t\nN:c\nEND:VCARD" +
           std::string("\0\0", 2) + "\n" + cards(3, "X-K:1\r\n"),
       "5 total written."},
      {"end markers and keys between cards",
       "END:VCARD\nX-OUT:1\nEND:VCARD\n" + cards(4, "TEL;TYPE=CELL:15551234567\n") +
           "END:VCARD\nX-LATE:2\nBEGIN:VCARD\nX-LATE:3\n",
       "5 total written."},
      {"Ctrl-Z ends the data, keys behind it never count",
       cards(6, "NOTE:x\r\n") + "BEGIN:VCARD\r\nNOTE:cut\x1A" + cards(6, "X-HIDDEN:1\r\n"),
       "7 total written."},
      {"byte-order mark, no final line end, trailing 0x00",
       "\xEF\xBB\xBF" + cards(5, "ADR;TYPE=WORK:;;1 Main St;Town;;;\r\n") +
           std::string("BEGIN:VCARD\r\nNOTE:end\r\0\0", 24),
       "6 total written."},
      {"a line longer than many stretches",
       cards(2, "") + "BEGIN:VCARD\nNOTE:" + std::string(300, 'z') + "\nEND:VCARD\n" + cards(2, ""),
       "5 total written."},
      {"a twelfth value in a later card ends the run after the rows before it",
       cards(12, "") +
           "BEGIN:VCARD\nNOTE:0\nNOTE:1\nNOTE:2\nNOTE:3\nNOTE:4\nNOTE:5\nNOTE:6\n"
           "NOTE:7\nNOTE:8\nNOTE:9\nNOTE:10\nNOTE:11\nEND:VCARD\n" +
           cards(3, ""),
       "Not enough entries per tag: 10"},
      {"a 32nd key late in the file",
       [] {
         std::string text = cards(10, "");
         for (int i = 0; i < 30; ++i)
           text += "X-" + std::to_string(i) + ":v\n";
         return text;
       }(),
       "Exceeded 30 Tags."},
  };
  for (const Case& c : cases) {
    const CheckedRun run = check_conversion(c.content);
    EXPECT_EQ(run.problem, "") << c.what;
    const std::string tail = std::string(c.expected_last_message) + "\r\n";
    EXPECT_TRUE(run.console.ends_with(tail)) << c.what << ": " << run.console;
  }
}

}  // namespace
}  // namespace cardcsv
