/*
 * Checks file names, extensions and base64 decoding against tables of inputs and expected results,
 * without touching a file. The base64 test also feeds one value in pieces, to show that the
 * decoder carries its state across cuts.
 */
#include "convert/inline_files.h"

#include <gtest/gtest.h>

#include "convert/base64.h"

namespace cardcsv {
namespace {

using namespace std::string_literals;

// The cases end in different steps of safe_name: the control bytes and slashes after "here" shrink
// to one "-" that the trim removes, and "..." trims to nothing, which must also drop the "-"
// before the name.
TEST(InlineFilesTest, NamesAreSafeAndSayWhoseFileItIs) {
  const struct {
    std::string card;
    std::string name;
  } cases[] = {
      {"Ada Lovelace", "0007-Ada-Lovelace-photo.jpg"},
      {"../../etc/passwd", "0007-etc-passwd-photo.jpg"},
      {".hidden", "0007-hidden-photo.jpg"},
      {"a..b", "0007-a.b-photo.jpg"},
      {"tab\there\x01\x1f/\\", "0007-tab-here-photo.jpg"},
      {"Анна Каренина", "0007-Анна-Каренина-photo.jpg"},
      {"李小龍", "0007-李小龍-photo.jpg"},
      {"\xC3 broken \xFF", "0007-broken-photo.jpg"},
      {"", "0007-photo.jpg"},
      {"...", "0007-photo.jpg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inline_file_name(7, c.card, "PHOTO", "jpg"), c.name) << c.card;
  EXPECT_EQ(inline_file_name(12345, "Ada", "LOGO", "png", 3), "12345-Ada-logo-3.png");
}

TEST(InlineFilesTest, ALongNameIsCutAtACharacterBoundary) {
  std::string long_name;
  for (int i = 0; i < 100; ++i)
    long_name += "é";  // two bytes each
  // The fixed parts take 15 bytes and leave 65, an odd number, so the cut falls inside an "é" and
  // must step back to 64: 79 bytes in all.
  const std::string name = inline_file_name(1, long_name, "PHOTO", "jpg");
  EXPECT_LE(name.size(), kInlineNameLimit);
  EXPECT_EQ(name.substr(name.size() - 10), "-photo.jpg");
  EXPECT_EQ((name.size() - 15) % 2, 0u) << "no é cut in half: " << name;
}

TEST(InlineFilesTest, TheExtensionComesFromTheTypeElseTheFirstBytes) {
  EXPECT_EQ(file_extension("JPEG", ""), "jpg");
  EXPECT_EQ(file_extension("image/png", ""), "png");
  EXPECT_EQ(file_extension("", "\xFF\xD8\xFF\xE0"), "jpg");
  EXPECT_EQ(file_extension("", "\x89PNG\r\n"), "png");
  EXPECT_EQ(file_extension("", "GIF89a"), "gif");
  // The s suffix keeps the zero bytes; a plain literal would end at the first one, before WEBP.
  EXPECT_EQ(file_extension("", "RIFF\x10\0\0\0WEBPVP8"s), "webp");
  EXPECT_EQ(file_extension("", "MM\0*"s), "tif");
  EXPECT_EQ(file_extension("X-UNKNOWN", "plain"), "bin");
}

TEST(InlineFilesTest, Base64ReadsAsExportsWriteIt) {
  const struct {
    std::string text;
    bool valid;
    std::string bytes;
  } cases[] = {
      {"QUJD", true, "ABC"},   {"QUI=", true, "AB"},
      {"QUI", true, "AB"},                                           // padding left out
      {"QQ==", true, "A"},     {" QU\r\n JD\tRA ==", true, "ABCD"},  // folded, white space anywhere
      {"", true, ""},          {"Q", false, ""},                     // one letter left over
      {"QU!D", false, ""},                                           // a byte that is no letter
      {"QQ==QQ==", false, ""},                                       // letters after padding
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(decode_base64(c.text, out), c.valid) << c.text;
    // What a failed decode leaves in out is not checked.
    if (c.valid) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
  // Piece by piece, cut anywhere, as a folded value is read.
  Base64Decoder decoder;
  std::string out;
  // Joined, the pieces read "QUJDRA=". Each cut falls inside a group of four letters, and a single
  // "=" is accepted where full padding has two.
  for (const char* piece : {"Q", "UJ", "DR", "A="})
    EXPECT_TRUE(decoder.append(piece, out));
  EXPECT_TRUE(decoder.finish(out));
  EXPECT_EQ(out, "ABCD");
}

}  // namespace
}  // namespace cardcsv
