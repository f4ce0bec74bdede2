// --decode through the whole conversion: each case a small file, its table and its messages.
// check_conversion also cuts every file into stretches for several threads and compares.
#include <gtest/gtest.h>

#include "app/run.h"
#include "conversion_check.h"
#include "memory_file_system.h"
#include "text/console.h"

namespace cardcsv {
namespace {

// Feeds small vCard texts to the conversion with decoding on and compares table and console byte
// for byte. Most of the coverage is the case table, whose entries pass through decode into
// check_conversion, so each one is also judged by the general rules and by the comparison of ways
// to read the file. Tests that need other options build them and call check_conversion themselves.
// The last tests go through convert_file instead, which runs the conversion once against a
// MemoryFileSystem, because they look at an output file that existed before the run and at the
// spool count.
struct DecodeCase {
  const char* what;
  // A std::string and not a C string, because the UTF-16 inputs hold a zero byte in each character
  // and would end at the first one.
  std::string input;
  // Compared exactly, trailing comma included: some expected headers and rows end in one and
  // others do not, so a new case has to spell it out either way.
  std::string table;     // header and rows, each line ending in CR LF
  std::string messages;  // the console before the total line
};

// Sets the decode field directly and leaves the other options at their RunOptions defaults.
// Nothing passes through parse_command_line here, so the effect of the command line on capacities
// is tested separately, in NoCapacityIsFixedUnlessTheCommandLineGivesOne.
CheckedRun decode(const std::string& input) {
  RunOptions options;
  options.decode = true;
  return check_conversion(input, options);
}

std::string card(const std::string& lines, const std::string& version = "3.0") {
  return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// ASCII text in UTF-16 of either byte order, with or without a byte-order mark.
std::string utf16(const std::string& text, bool big_endian, bool mark) {
  // The mark is the character U+FEFF in the chosen byte order, so its two bytes swap along with
  // those of the text.
  std::string wide = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : text) {
    // The braces build a string of exactly two characters, which keeps the zero byte; a literal
    // holding \0 would be cut there. One zero byte per character is right for ASCII only: 'F'
    // becomes 00 46 in big-endian and 46 00 in little-endian.
    wide += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return wide;
}

const DecodeCase kCases[] = {
    {"a 3.0 fold loses its line break and one space", card("NOTE:abc\r\n  def\r\n"),
     "NOTE,\r\n\"abc def\",\r\n", ""},
    {"a 2.1 fold keeps its white space", card("NOTE:abc\r\n\tdef\r\n", "2.1"),
     "NOTE,\r\n\"abc\tdef\",\r\n", ""},
    {"a fold inside a UTF-8 character", card("NOTE:\xC3\r\n \x91\r\n"),
     "NOTE,\r\n\"\xC3\x91\",\r\n", ""},
    {"soft line breaks, with and without white space after them",
     card("NOTE;ENCODING=QUOTED-PRINTABLE:=C3=91=\r\n=C3=91=\r\n x=3\r\n", "2.1"),
     "NOTE,\r\n\"\xC3\x91\xC3\x91 x=3\",\r\n", ""},
    {"an = at the very end of the data stays",
     "BEGIN:VCARD\r\nNOTE;quoted-printable:abc=", "NOTE\r\n\"abc=\"\r\n", ""},
    {"escapes of a 3.0 card", card("NOTE:a\\,b\\;c\\nd\\Ne\\\\f\\x\r\n"),
     "NOTE,\r\n\"a,b;c\nd\ne\\f\\x\",\r\n", ""},
    {"a 2.1 card knows \\; \\\\ and \\n", card("NOTE:a\\,b\\;c\\nd\\\\e\r\n", "2.1"),
     "NOTE,\r\n\"a\\,b;c\nd\\e\",\r\n", ""},
    {"structured values split at unescaped semicolons only",
     card("N:Doe\\;Jr;Jane;;;\r\nORG:A\\, B;Sales\r\n"),
     "NAME,ORG,\r\n\"Doe;Jr;Jane;;;\",\"A, B;Sales\",\r\n", ""},
    {"every spelling of one telephone property is one column",
     card("TEL;CELL;VOICE:1\r\nTEL;TYPE=cell,voice:2\r\nTEL;TYPE=VOICE;TYPE=CELL:3\r\n"
          "item1.tel;type=\"CELL,VOICE\":4\r\nTEL;TYPE=CELL;TYPE=VOICE;CHARSET=UTF-8:5\r\n"),
     "TEL;TYPE=CELL,\r\n\"1\";\"2\";\"3\";\"4\";\"5\",\r\n", ""},
    {"PREF and PREF=1 mark the value, not the key; other parameters leave the key",
     card("EMAIL;PREF=1;X-A=b;TYPE=work:a@b\r\nEMAIL;X-A=B;WORK;PREF:c@d\r\n"),
     "EMAIL;TYPE=WORK,\r\n\"a@b\";\"c@d\",\r\n", ""},
    {"a group's label is one more type of its properties, and no column",
     card("item1.TEL:555\r\nitem1.X-ABLabel:Trabajo\r\nitem2.TEL;TYPE=CELL:556\r\n"
          "item2.X-ABLabel:_$!<Mobile>!$_\r\nX-ABLabel:alone\r\n"),
     "TEL;TYPE=TRABAJO,\"TEL;TYPE=CELL,MOBILE\",X-ABLABEL,\r\n\"555\",\"556\",\"alone\",\r\n", ""},
    {"character sets", card("FN;CHARSET=ISO-8859-1:K\xF6ln\r\nNOTE;CHARSET=Shift_JIS:\x82\xA0\r\n"),
     "FULL_NAME,NOTE,\r\n\"K\xC3\xB6ln\",\"\xE3\x81\x82\",\r\n", ""},
    {"an unknown character set: UTF-8 as it is, other bytes as Windows-1252, told once",
     card("NOTE;CHARSET=X-NONE:ab\xC3\xA9\r\n") + card("NOTE;CHARSET=x-none:ab\xE9\r\n") +
         card("NOTE;CHARSET=X-None:\xE9\r\n"),
     "NOTE,\r\n\"ab\xC3\xA9\",\r\n\"ab\xC3\xA9\",\r\n\"\xC3\xA9\",\r\n",
     "Unknown character set, read as Windows-1252: [x-none]\r\n"},
    {"8-bit text without a charset is read as Windows-1252, told once for the first key",
     card("FN:caf\xE9 \x80\x81\r\nNOTE:\xFF\r\n"),
     "FULL_NAME,NOTE,\r\n\"caf\xC3\xA9 \xE2\x82\xAC\xC2\x81\",\"\xC3\xBF\",\r\n",
     "Text not in UTF-8 read as Windows-1252: [FN] (--input-encoding=NAME reads another)\r\n"},
    {"or in the charset another property of the card declares",
     card("FN;CHARSET=ISO-8859-7:\xE1\r\nNOTE:\xE2\r\n"),
     "FULL_NAME,NOTE,\r\n\"\xCE\xB1\",\"\xCE\xB2\",\r\n", ""},
    {"inline binary is skipped, a photo link keeps its column",
     card("PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n BBBB\r\nLOGO;BASE64:CCCC\r\n"
          "SOUND:data:audio/ogg;base64,DDDD\r\nPHOTO;VALUE=URI:http://x/a.jpg\r\n"),
     "PHOTO;VALUE=URI,\r\n\"http://x/a.jpg\",\r\n",
     "3 inline photos and files not written (--photos=DIR writes them).\r\n"},
    {"a key whose first line is inline binary takes its column from a later line",
     card("NOTE:data:text/plain,x\r\n") + card("NOTE:real\r\nNOTE:data:,y\r\n"),
     "NOTE\r\n\r\n\"real\"\r\n",
     "2 inline photos and files not written (--photos=DIR writes them).\r\n"},
    {"a photo's folds are read past; a lone CR inside one ends it, and what follows folds on",
     card("PHOTO;ENCODING=b:AAAA\r\n BBBB\r\n\tCCCC\r\n DD\rNOTE:x\r\n EE\r\nFN:y\r\n"),
     "NOTE,FULL_NAME,\r\n\"xEE\",\"y\",\r\n",
     "1 inline photos and files not written (--photos=DIR writes them).\r\n"},
    {"a folded END:VCARD does not end the card", card("NOTE:x\r\n END:VCARD\r\nFN:y\r\n"),
     "NOTE,FULL_NAME,\r\n\"xEND:VCARD\",\"y\",\r\n", ""},
    {"card markers with a group, line ends of lone CRs", "home.begin:vcard\rfn:a\rhome.END:VCARD\r",
     "FULL_NAME,\r\n\"a\",\r\n", ""},
    {"CR CR LF line ends", "BEGIN:VCARD\r\r\nNOTE:a\r\r\n b\r\r\nEND:VCARD\r\r\n",
     "NOTE,\r\n\"ab\",\r\n", ""},
    {"every address is joined with line feeds",
     card("ADR;CHARSET=UTF-8:;;1 Main St;Town;;12345;\r\nADR;TYPE=home:;;Dorf\\, Ost;;\r\n"),
     "ADR,ADR;TYPE=HOME,\r\n\"1 Main St\nTown\n12345\",\"Dorf, Ost\",\r\n", ""},
    {"a quoted parameter may hold a colon", card("X-A;P=\"a:b\":v\r\n"), "X-A,\r\n\"v\",\r\n", ""},
    {"telephone numbers as written",
     card("TEL;TYPE=CELL;ENCODING=QUOTED-PRINTABLE:+1555=31234567\r\n"),
     "TEL;TYPE=CELL,\r\n\"+15551234567\",\r\n", ""},
    {"duplicates are told with the canonical key and the decoded value",
     card("EMAIL;INTERNET:a@b\r\nEMAIL;TYPE=internet;QUOTED-PRINTABLE:a=40b\r\n"),
     "EMAIL,\r\n\"a@b\",\r\n", "Duplicate value removed: [EMAIL] = [a@b]\r\n"},
    // One column per property name and its kinds.
    {"N and FN whatever their parameters",
     card("N;LANGUAGE=en-us:Doe;John\r\n", "2.1") + card("N;LANGUAGE=de:Wimmel;Rudi\r\n", "2.1") +
         card("N;SORT-AS=\"Roe\":Roe;Jane\r\nFN;ALTID=1;PID=2;X-A;TYPE=work:Jane Roe\r\n", "2.1"),
     "NAME,FULL_NAME\r\n\"Doe;John\",\r\n\"Wimmel;Rudi\",\r\n\"Roe;Jane\",\"Jane Roe\"\r\n", ""},
    {"parameters of per-card or per-line data leave the key",
     card("TEL;X-COUCHDB-UUID=\"c2fa1caa\";TYPE=CELL:111\r\n") +
         card("TEL;X-COUCHDB-UUID=\"9d0e22bb\";TYPE=CELL:222\r\nEMAIL;X-EVOLUTION-UI-SLOT=1:e\r\n"
              "ADR;GEO=\"geo:1,2\";LABEL=\"x\";TYPE=work:;;Main St;;;;\r\n"
              "URL;VALUE=uri;MEDIATYPE=text/html;INDEX=1:http://x\r\n"),
     "TEL;TYPE=CELL,EMAIL,ADR;TYPE=WORK,URL\r\n\"111\",,,\r\n\"222\",\"e\",\"Main St\","
     "\"http://x\"\r\n",
     ""},
    {"a bare 2.1 word is a kind only if it names one",
     card("TEL;WORK;VOICE;utf-8;QUOTED-PRINTABLE;de-DE;x-unknown;INLINE;VCARD:=31=32\r\n", "2.1"),
     "\"TEL;TYPE=WORK,X-UNKNOWN\",\r\n\"12\",\r\n", ""},
    {"the default kinds say nothing; the preferred value comes first",
     card("TEL;TYPE=CELL,VOICE:1\r\nTEL;CELL:2\r\nTEL;TYPE=CELL,PREF,VOICE:3\r\n"
          "EMAIL;TYPE=INTERNET:a@b\r\nEMAIL;TYPE=INTERNET,PREF:c@d\r\nEMAIL;PREF=2:e@f\r\n"),
     "TEL;TYPE=CELL,EMAIL,\r\n\"3\";\"1\";\"2\",\"c@d\";\"e@f\";\"a@b\",\r\n", ""},
    {"X-SERVICE-TYPE names a kind",
     card("IMPP;X-SERVICE-TYPE=QQ:x:1\r\nitem1.IMPP;X-SERVICE-TYPE=Skype;TYPE=home:x:2\r\n"),
     "IMPP;TYPE=QQ,\"IMPP;TYPE=HOME,SKYPE\",\r\n\"x:1\",\"x:2\",\r\n", ""},
    {"an inline file's types name its format; VALUE keeps a link's column",
     card("PHOTO;TYPE=JPEG;VALUE=URI:http://x/a.jpg\r\nLOGO;MEDIATYPE=image/png;VALUE=uri:u\r\n"
          "KEY;TYPE=PGP:k\r\nSOUND;X-A:s\r\n"),
     "PHOTO;VALUE=URI,LOGO;VALUE=URI,KEY,SOUND,\r\n\"http://x/a.jpg\",\"u\",\"k\",\"s\",\r\n", ""},
    {"a key that is not UTF-8 is read as Windows-1252", card("X-K\xE9Y:v\r\nX-K\xC3\xA9Y:w\r\n"),
     "X-K\xC3\xA9Y,\r\n\"v\";\"w\",\r\n", ""},
    // Cards that end.
    {"END:VCARD followed by a byte that is no letter or digit ends the card",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:A;One\r\nTEL;CELL:111\r\nEND:VCARD.\r\n"
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:B;Two\r\nTEL;CELL:222\r\nEND:VCARD.\r\n"
     "BEGIN:VCARD\r\nNOTE:x\r\nEND:VCARDS\r\nEND:vcard;\r\n",
     "NAME,TEL;TYPE=CELL,NOTE\r\n\"A;One\",\"111\",\r\n\"B;Two\",\"222\",\r\n,,\"x\"\r\n", ""},
    {"a BEGIN:VCARD inside a card ends it, told once",
     "BEGIN:VCARD\r\nFN:a\r\nBEGIN:VCARD\r\nFN:b\r\nBEGIN:VCARD\r\nFN:c\r\nEND:VCARD\r\n",
     "FULL_NAME,\r\n\"a\",\r\n\"b\",\r\n\"c\",\r\n", "Card without END:VCARD ended at line 3\r\n"},
    {"a line outside any card is told once; blank ones are not",
     " \r\n" + card("FN:a\r\n") + "X-STRAY:1\r\nstray\r\n" + card("FN:b\r\n"),
     "FULL_NAME,X-STRAY\r\n\"a\",\r\n\"b\",\r\n", "Line outside any card skipped: line 6\r\n"},
    {"a 2.1 agent's card is its AGENT's name, and the card around it goes on",
     card("N:Outer\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Agent\r\nFN:Agent\r\n"
          " Smith\r\nTEL:9\r\nEND:VCARD\r\nTEL:1\r\n",
          "2.1") +
         card("AGENT:\r\nBEGIN:VCARD\r\nN:Only;Name\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Deeper\r\n"
              "END:VCARD\r\nEND:VCARD\r\nNOTE:after\r\n",
              "2.1"),
     "NAME,AGENT,TEL,NOTE\r\n\"Outer\",\"Agent Smith\",\"1\",\r\n,\"Only;Name\",,\"after\"\r\n",
     ""},
    {"an agent's card without its end ends the card around it too",
     card("AGENT:\r\nBEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\n", "2.1"),
     "AGENT,FULL_NAME,\r\n\"A\",,\r\n,\"B\",\r\n", "Card without END:VCARD ended at line 6\r\n"},
    // Values as a phone shows them.
    {"telephone numbers keep their plus and get no hyphens",
     card("TEL;CELL:+33608270080\r\nTEL;HOME:030 1234567\r\nTEL;WORK:Other Phone\r\n", "2.1"),
     "TEL;TYPE=CELL,TEL;TYPE=HOME,TEL;TYPE=WORK,\r\n\"+33608270080\",\"030 1234567\",\"Other "
     "Phone\",\r\n",
     ""},
    {"\\n and \\N in a 2.1 card are line feeds",
     card("NOTE;CHARSET=utf-8:ISP Ph 019833206\\n\\N\r\n", "2.1"),
     "NOTE,\r\n\"ISP Ph 019833206\n\n\",\r\n", ""},
    {"bytes a declared charset cannot convert are read as Windows-1252, told once per charset",
     card("NOTE;CHARSET=UTF-8:caf\xE9 \xC3\xA9\r\nFN;CHARSET=Shift_JIS:\x82\xA0\x80x\r\n") +
         card("NOTE;CHARSET=utf-8:\xE9\r\nFN;CHARSET=Shift_JIS:\x82\xA0\r\n"),
     "NOTE,FULL_NAME,\r\n\"caf\xC3\xA9 \xC3\xA9\",\"\xE3\x81\x82\xE2\x82\xAC"
     "x\",\r\n"
     "\"\xC3\xA9\",\"\xE3\x81\x82\",\r\n",
     "Text not in [UTF-8] read as Windows-1252: [NOTE]\r\n"
     "Text not in [Shift_JIS] read as Windows-1252: [FN]\r\n"},
    // No line dropped silently.
    {"a line without ':' continues the property before it, a backslash before it a line break",
     card("ADR;HOME:;;Street 1\\\r\nLine 2\\\r\nLine 3;City;;;\r\n"
          "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:\r\n;=D0=A2=D0=B0=D0=BD=D1=8F\r\n",
          "2.1"),
     "ADR;TYPE=HOME,NAME,\r\n\"Street 1\nLine 2\nLine 3\nCity\","
     "\";\xD0\xA2\xD0\xB0\xD0\xBD\xD1\x8F\",\r\n",
     "Line without ':' joined to the line before it: line 4\r\n"},
    {"a long value continued by a line without ':', across the reads of the file",
     card("NOTE:" + std::string(9000, 'x') + "\\\r\ny\r\nFN:a\r\n"),
     "NOTE,FULL_NAME,\r\n\"" + std::string(9000, 'x') + "\ny\",\"a\",\r\n",
     "Line without ':' joined to the line before it: line 4\r\n"},
    {"a line without ':' after BEGIN:VCARD has no property to continue",
     "BEGIN:VCARD\r\nstray\r\nFN:a\r\nEND:VCARD\r\n", "FULL_NAME,\r\n\"a\",\r\n",
     "Line without ':' joined to the line before it: line 2\r\n"},
    {"UTF-16 big-endian, told by its first line", utf16(card("FN:Ana\r\n"), true, false),
     "FULL_NAME,\r\n\"Ana\",\r\n", ""},
    {"UTF-16 little-endian, told by its byte-order mark", utf16(card("FN:Ana\r\n"), false, true),
     "FULL_NAME,\r\n\"Ana\",\r\n", ""},
};

// Uses EXPECT throughout, so a failing case does not stop the ones after it, and each failure
// prints the case's description.
TEST(DecodeTest, CasesConvertToTheirTables) {
  for (const DecodeCase& c : kCases) {
    const CheckedRun run = decode(c.input);
    EXPECT_EQ(run.problem, "") << c.what;
    EXPECT_EQ(run.output, c.table) << c.what;
    // The number comes from the run itself, so this line checks only the form of the total and
    // that no message follows it. The count is covered by the table comparison and by the rule
    // that the table has one line per row. Without a total line rows is -1, and the comparison
    // fails.
    const std::string total = std::to_string(run.rows) + " total written.\r\n";
    EXPECT_EQ(run.console, c.messages + total) << c.what;
  }
}

TEST(DecodeTest, TheColumnsLayoutIsPlannedFromWhatTheCardPassPlaces) {
  // The first pass counts the values of each key as the card pass places them: duplicates
  // merged whatever their marks, the preferred first, an agent's card one value of its AGENT.
  RunOptions options;
  options.decode = true;
  // This layout gives each value a field of its own, so the header has to know the largest number
  // of values per key before the first row is written.
  options.format.kind = FormatKind::Columns;
  const CheckedRun run = check_conversion(
      card(
          "TEL;TYPE=CELL,VOICE:1\r\nTEL;CELL:2\r\nTEL;TYPE=CELL,PREF,VOICE:3\r\nTEL;CELL;PREF:1\r\n"
          "AGENT:\r\nBEGIN:VCARD\r\nFN:A\r\nTEL:9\r\nEND:VCARD\r\n",
          "2.1"),
      options);
  EXPECT_EQ(run.problem, "");
  // Four TEL lines give three columns, because the last one repeats the value 1. That repeat still
  // passes its PREF on to the first 1, so both 1 and 3 are preferred and keep their order, and the
  // unmarked 2 comes last. The agent's TEL:9 adds neither a value nor a column.
  EXPECT_EQ(run.output,
            "TEL;TYPE=CELL,TEL;TYPE=CELL 2,TEL;TYPE=CELL 3,AGENT\r\n\"1\",\"3\",\"2\",\"A\"\r\n");
  EXPECT_EQ(run.console, "Duplicate value removed: [TEL;TYPE=CELL] = [1]\r\n1 total written.\r\n");
}

TEST(DecodeTest, NoCapacityIsFixedUnlessTheCommandLineGivesOne) {
  // 40 keys, and 30 values under one of them in one card.
  std::string lines;
  // The keys have to differ to count against the tag capacity, and 40 is above the 30 at which the
  // plain run below stops.
  for (int i = 0; i < 40; ++i)
    lines += "X-K" + std::to_string(i) + ":v\r\n";
  // The values differ because equal ones would be merged as duplicates and never fill the
  // capacity.
  for (int i = 0; i < 30; ++i)
    lines += "NOTE:" + std::to_string(i) + "\r\n";
  const std::string input = card(lines);
  // The options come from the parser, since the test is about what the command line leaves fixed.
  // The file name only completes the command; check_conversion ignores it.
  const CommandLine decoding = parse_command_line({"cardcsv", "--decode", "in.vcf"});
  const CheckedRun unlimited = check_conversion(input, decoding.options);
  EXPECT_EQ(unlimited.problem, "");
  EXPECT_EQ(unlimited.console, "1 total written.\r\n");
  // The capacity stands before --decode here, so an explicit value has to survive an option read
  // after it. The message names 10, one less than the 11 given, and the 40 keys still pass because
  // no tag capacity was asked for.
  const CommandLine given =
      parse_command_line({"cardcsv", "--max-values=11", "in.vcf", "--decode"});
  EXPECT_EQ(check_conversion(input, given.options).console, "Not enough entries per tag: 10\r\n");
  const CommandLine plain = parse_command_line({"cardcsv", "in.vcf"});
  // The same input without --decode stops at the tag capacity; the X-K lines come before the NOTE
  // lines, so the keys run out first.
  EXPECT_EQ(check_conversion(input, plain.options).console, "Exceeded 30 Tags.\r\n");
}

// What a single run leaves behind, including the two things CheckedRun does not report: what
// became of an existing output file, and the spool count.
struct Converted {
  ExitStatus status;
  std::string table;
  std::string console;
  // The file system's own counter: 1 after a whole-file conversion, 0 when the encoding name is
  // refused.
  int spools;
};

// Calls run_conversion directly, without the command-line parser, so the refusal of an unknown
// encoding name seen below comes from the conversion itself.
Converted convert_file(const std::string& content, const std::string& encoding, bool decode) {
  MemoryFileSystem files;
  files.files["in.vcf"] = content;
  // Old content makes an untouched output file distinguishable from one that was created or
  // emptied.
  files.files["out.csv"] = "old";
  RecordingConsole console;
  RunOptions options;
  options.input_name = "in.vcf";
  options.output_name = "out.csv";
  options.input_encoding = encoding;
  options.decode = decode;
  const ExitStatus status = run_conversion(options, files, console);
  return Converted{status, files.files["out.csv"], console.output, files.spools};
}

TEST(DecodeTest, InputEncodingConvertsTheWholeFileFirst) {
  // Both modes read the converted text; a charset label then no longer applies, since the bytes
  // it spoke of are converted already, except quoted-printable ones.
  const std::string latin1 =
      card("FN:K\xF6ln\r\nNOTE;CHARSET=ISO-8859-1:\xE9\r\nX-Q;QUOTED-PRINTABLE:=E9\r\n");
  const Converted plain = convert_file(latin1, "ISO-8859-1", false);
  EXPECT_EQ(plain.status, ExitStatus::Success);
  // The byte E9 has become C3 A9, yet the CHARSET label stays in the column name and =E9 stays as
  // text, since without decoding neither is interpreted.
  EXPECT_EQ(plain.table,
            "FULL_NAME,NOTE;CHARSET=ISO-8859-1,X-Q;QUOTED-PRINTABLE,\r\n"
            "\"K\xC3\xB6ln\",\"\xC3\xA9\",\"=E9\",\r\n");
  EXPECT_EQ(plain.spools, 1);
  // Also shows that latin1 is accepted as a name for the same encoding.
  const Converted decoded = convert_file(latin1, "latin1", true);
  EXPECT_EQ(decoded.table, "FULL_NAME,NOTE,X-Q,\r\n\"K\xC3\xB6ln\",\"\xC3\xA9\",\"\xC3\xA9\",\r\n");
  // The total stands alone: the E9 that quoted-printable yields is converted without the
  // Windows-1252 notice.
  EXPECT_EQ(decoded.console, "1 total written.\r\n");
}

TEST(DecodeTest, InputEncodingFailuresLeaveTheOutputAlone) {
  const Converted invalid = convert_file(card("FN:a\r\nNOTE:\xFF\r\n"), "UTF-8", false);
  EXPECT_EQ(invalid.status, ExitStatus::Failure);
  EXPECT_EQ(invalid.console, "Can't convert input file: [in.vcf], line 4\r\n");
  EXPECT_EQ(invalid.table, "old");
  const Converted cut = convert_file(utf16(card(""), true, false) + "\x01", "UTF-16BE", true);
  EXPECT_EQ(cut.console, "Can't convert input file: [in.vcf], line 4\r\n") << "a cut character";
  const Converted unknown = convert_file(card(""), "X-NO-SUCH", false);
  // An unknown name counts as a usage error, unlike input that does not fit a known encoding,
  // which is a failure.
  EXPECT_EQ(unknown.status, ExitStatus::Usage);
  EXPECT_EQ(unknown.console, "Invalid value for --input-encoding: [X-NO-SUCH]\r\n");
  // The name is refused before any spool is made.
  EXPECT_EQ(unknown.spools, 0);
}

}  // namespace
}  // namespace cardcsv
