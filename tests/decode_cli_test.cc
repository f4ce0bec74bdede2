// --decode and --input-encoding as a user runs them: the real binary on real exports.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"

namespace cardcsv {
namespace {

namespace fs = std::filesystem;

class DecodeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(corpus / "SOURCES.md")) GTEST_SKIP() << "no real-world corpus at " << corpus;
  }

  // Converts a corpus file into out.csv in a fresh directory; the table, or "" on failure.
  std::string convert(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"cardcsv", "--input=" + (corpus / name).string(), "-o",
                                          "out.csv"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    result = run_process(CARDCSV_BINARY, arguments, dir.path());
    EXPECT_EQ(result.status, 0) << result.command << "\n" << result.out << result.err;
    return dir.exists("out.csv") ? dir.read("out.csv") : "";
  }

  const fs::path corpus = CARDCSV_CORPUS_DIR;
  ScopedTempDir dir;
  ProcessResult result;
};

TEST_F(DecodeCliTest, ReadsTheNamesAndNotesAPhoneShows) {
  // Quoted-printable UTF-8 with soft line breaks, and one telephone type spelled as 2.1 words.
  const std::string android = convert("android-2.1-qp-photo.vcf", {"--decode"});
  EXPECT_NE(android.find("\"\xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 ;;;;\""), std::string::npos);
  const std::string note =
      "\"\xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 "
      "\xC3\x91\xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 "
      "\xC3\x91 \xC3\x91\xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \xC3\x91 \"";
  EXPECT_NE(android.find(note), std::string::npos) << "the whole note, all three lines";
  EXPECT_EQ(android.find("=C3=91"), std::string::npos);
  EXPECT_NE(android.find(",TEL;TYPE=CELL,TEL;TYPE=HOME,"), std::string::npos);
  EXPECT_EQ(android.find("PREF"), std::string::npos) << "a preferred mobile is a mobile";

  // Shift_JIS bytes, labelled and in quoted-printable.
  const std::string japanese = convert("android-sjis-2.1-qp.vcf", {"--decode"});
  EXPECT_NE(japanese.find("\"\xE5\xAE\x89\xE8\x97\xA4;"), std::string::npos);   // 安藤
  EXPECT_NE(japanese.find("\"\xE3\x83\xA1\xE3\x83\xA2\""), std::string::npos);  // メモ

  // Apple's group labels become types of their group's properties.
  const std::string iphone = convert("iphone-3.0-photo-groups.vcf", {"--decode"});
  EXPECT_NE(iphone.find(",TEL;TYPE=ASSISTANTPHONE,"), std::string::npos);
  EXPECT_EQ(iphone.find("X-ABLABEL"), std::string::npos);
}

TEST_F(DecodeCliTest, ConvertsALegacyFileWhole) {
  const std::string table = convert("latin1-german-2.1.vcf", {"--input-encoding=WINDOWS-1252"});
  EXPECT_NE(table.find("\"S\xC3\xB6ren T\xC3\xA4ve N\xC3\xBC\xC3\x9F"
                       "lebaum\""),
            std::string::npos);
  EXPECT_EQ(result.out, "1 total written.\r\n");
}

TEST_F(DecodeCliTest, HintsAtDecodeOnATerminalOnly) {
  const std::string file = "--input=" + (corpus / "android-2.1-qp-photo.vcf").string();
  const std::string hint =
      "This file has folded lines, quoted-printable or CHARSET= values: --decode reads them as a "
      "vCard reader does.\r\r\n";  // the terminal shows the LF of CR LF as CR LF
  EXPECT_EQ(run_on_terminal(CARDCSV_BINARY, {"cardcsv", file, "-o", "a.csv"}, dir.path(), true),
            hint);
  EXPECT_EQ(run_on_terminal(CARDCSV_BINARY, {"cardcsv", file, "-o", "b.csv", "--decode"},
                            dir.path(), true),
            "");
  const ProcessResult piped =
      run_process(CARDCSV_BINARY, {"cardcsv", file, "-o", "c.csv"}, dir.path());
  EXPECT_EQ(piped.err, "") << "scripts see no change";
  // A plain file has nothing to hint at.
  dir.write("plain.vcf", "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n");
  EXPECT_EQ(run_on_terminal(CARDCSV_BINARY, {"cardcsv", "-i", "plain.vcf"}, dir.path(), true), "");
}

}  // namespace
}  // namespace cardcsv
