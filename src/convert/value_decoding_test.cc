#include "convert/value_decoding.h"

#include <gtest/gtest.h>

namespace cardcsv {
namespace {

TEST(ValueDecodingTest, QuotedPrintableKeepsWhatIsNoEscape) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"=C3=91=20x", "\xC3\x91 x"}, {"=c3=91", "\xC3\x91"}, {"a=", "a="}, {"a=4", "a=4"},
      {"=G1=4Z", "=G1=4Z"},         {"==41", "=A"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_quoted_printable(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ValueDecodingTest, Utf8ValidityAndPlainText) {
  for (const char* good : {"ascii and \xC3\xB1 and \xF0\x9F\x98\x80", "1234567\xE2\x82\xAC",
                           "Krak\xC3\xB3w;;95142;"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  for (const char* bad :
       {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
        "12345678\xC3", "1234567\xE2\x82", "Krak\xC3w;;95142;"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  // The plain test reads many bytes a step, the last step overlapping: a backslash or a high
  // byte anywhere counts, in every length, in the fast test and the portable one alike.
  for (size_t size = 0; size <= 40; ++size) {
    const std::string text(size, 'a');
    EXPECT_TRUE(is_plain_ascii(text)) << size;
    EXPECT_TRUE(is_plain_ascii_portable(text)) << size;
    for (size_t i = 0; i < size; ++i) {
      for (const char c : {'\\', '\x80', '\xFF'}) {
        std::string changed = text;
        changed[i] = c;
        EXPECT_FALSE(is_plain_ascii(changed)) << size << " " << i;
        EXPECT_FALSE(is_plain_ascii_portable(changed)) << size << " " << i;
      }
    }
  }
}

TEST(ValueDecodingTest, EscapesByVersion) {
  std::string v30, v21;
  append_unescaped(v30, "a\\nb\\,c\\;d\\\\e\\:f\\", Escapes::Version30);
  append_unescaped(v21, "a\\nb\\,c\\;d\\\\e", Escapes::Version21);
  EXPECT_EQ(v30, "a\nb,c;d\\e\\:f\\");
  EXPECT_EQ(v21, "a\nb\\,c;d\\e");
  std::string address;
  append_address_lines(address, ";;1 Main St\\; rear;Town;;\\\\;", Escapes::Version30);
  EXPECT_EQ(address, "1 Main St; rear\nTown\n\\");
  // Without an escape the components go out as they stand, the empty ones left out.
  for (const auto& [text, lines] :
       {std::pair<const char*, const char*>{";;1 Main St;Town;;;", "1 Main St\nTown"},
        {";;;;;;", ""},
        {"PO 1;;St, 2;;;;UK", "PO 1\nSt, 2\nUK"}}) {
    address = "x";
    append_address_lines(address, text, Escapes::Version30);
    EXPECT_EQ(address, std::string("x") + lines) << text;
  }
}

}  // namespace
}  // namespace cardcsv
