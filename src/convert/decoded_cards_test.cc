/*
 * Runs the card reader over small texts held in memory and compares what it reports, in order,
 * with lists of strings. Two sinks turn the reader's callbacks into those strings: one records
 * keys, values, marks, card ends and notes, the other the parts of structured and list values.
 * Both ask for values and never stop the reader, so each list covers the whole text. The last test
 * needs no sink and checks how file offsets become line numbers.
 */
#include "convert/decoded_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_file_system.h"

namespace cardcsv {
namespace {

// Writes down the properties the reader tells, with the marks their values keep, and the notes
// it gives of the lines it read otherwise than as they stand.
struct MarksSink {
  std::vector<std::string> events;

  static bool stopped() { return false; }
  // With true here, property() can ask for the decoded value and not only the key.
  static bool wants_values() { return true; }

  template <typename Property>
  void begin_card(const Property&) {
    events.push_back("begin");
  }
  template <typename Property>
  void property(const Property& property) {
    // Receives whatever value() reports while decoding; it is dropped here, so the events hold
    // only the reader's own notes.
    std::vector<DecodeMessage> messages;
    std::string event = property.key() + " = " + std::string(property.value(messages));
    // A preference of 0 adds nothing, so an expected string without "pref" also asserts that none
    // was found.
    if (property.preference() > 0) event += " pref " + std::to_string(property.preference());
    if (!property.label().empty()) event += " label " + std::string(property.label());
    events.push_back(event);
  }
  template <typename Property>
  void end_card(const Property* marker) {
    // The marker is null when a card closes without its own END:VCARD, as when the next BEGIN or
    // the end of the data cuts it off.
    events.push_back(marker != nullptr ? "end" : "end without marker");
  }
  template <typename Property>
  void outside_line(const Property*) {
    events.push_back("outside");
  }
  void reading_note(DecodeMessage&& note) {
    // Prints the raw byte offset, so the expected texts can be checked by adding up line lengths.
    events.push_back(note.text + "@" + std::to_string(note.line_at));
  }
};

// Reads the whole content as one stretch from offset 0 and also checks that the reader reached the
// end of the data.
std::vector<std::string> events_of(const std::string& content) {
  MemoryFileSystem files;
  files.files["in"] = content;
  LineFile input = open_input(files, "in");
  LineFile stretch = open_stretch(input, 0);
  DecodedCards cards(stretch, 0, input.length, "", true);
  MarksSink sink;
  cards.read(sink);
  EXPECT_TRUE(cards.data_ended());
  return sink.events;
}

// Label lines give no event of their own but mark the property of their group, even though they
// follow it. The label keeps its case while the type made from it is upper case: Träger gives
// TYPE=TRÄGER. A PREF without a number counts as 1.
TEST(DecodedCardsTest, ValuesKeepTheirPreferenceAndTheirGroupsLabelAsWritten) {
  EXPECT_EQ(events_of("BEGIN:VCARD\r\n"
                      "item1.TEL;TYPE=CELL,PREF:1\r\n"
                      "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
                      "item2.EMAIL;PREF=3:a@b\r\n"
                      "item2.X-ABLabel;CHARSET=UTF-8;QUOTED-PRINTABLE:Tr=C3=A4ger\r\n"
                      "TEL;PREF:2\r\n"
                      "END:VCARD\r\n"),
            (std::vector<std::string>{"begin", "TEL;TYPE=CELL,MOBILE = 1 pref 1 label Mobile",
                                      "EMAIL;TYPE=TR\xC3\xA4GER = a@b pref 3 label Tr\xC3\xA4ger",
                                      "TEL = 2 pref 1", "end"}));
}

// The END:VCARD at 63 closes only the card inside AGENT, whose name becomes the value Smith. The
// outer card is therefore still open when BEGIN arrives at 74, which ends it with a note; the last
// card just runs out of data and gets none.
TEST(DecodedCardsTest, TheReaderTellsOfTheLinesItReadOtherwiseThanTheyStand) {
  // Each note names the line by its offset; the console counts its number when it shows one.
  EXPECT_EQ(events_of("X-A:1\r\n"          // 0
                      "BEGIN:VCARD\r\n"    // 7
                      "NOTE:a\\\r\n"       // 20
                      "b\r\n"              // 29
                      "AGENT:\r\n"         // 32
                      "BEGIN:VCARD\r\n"    // 40
                      "FN:Smith\r\n"       // 53
                      "END:VCARD\r\n"      // 63
                      "BEGIN:VCARD\r\n"),  // 74
            (std::vector<std::string>{"Line outside any card skipped: line @0", "outside", "begin",
                                      "Line without ':' joined to the line before it: line @29",
                                      "NOTE = a\nb", "AGENT = Smith", "end without marker",
                                      "Card without END:VCARD ended at line @74", "begin",
                                      "end without marker"}));
}

// For each property with parts: its parts as decoded, and whether the reader keeps them as read.
struct PartsSink {
  std::vector<std::string> events;

  static bool stopped() { return false; }
  static bool wants_values() { return true; }

  template <typename Property>
  void begin_card(const Property&) {}
  template <typename Property>
  void property(const Property& property) {
    ValueParts decoded;
    // Properties without parts, here VERSION and FN, leave no event.
    if (!property.parts(decoded)) return;
    std::string event = property.key() + " =";
    for (const TextSpan& span : decoded.spans)
      event += " [" + decoded.text.substr(span.offset, span.size) + "]";
    std::vector<ValueSpan> spans;
    if (property.parts_in_place(spans)) {
      std::string as_read = property.key() + " =";
      for (const ValueSpan& span : spans)
        as_read += " [" + std::string(as_view(span)) + "]";
      // Compared before the suffix is added, since the two strings match only while both hold just
      // the key and parts.
      EXPECT_EQ(as_read, event) << "the parts kept as read are the decoded parts";
      event += " as read";
    }
    events.push_back(event);
  }
  template <typename Property>
  void end_card(const Property*) {}
  template <typename Property>
  void outside_line(const Property*) {}
};

// The escaped comma, the quoted-printable =3D and the ISO-8859-1 byte each make the decoded text
// differ from the file's bytes, so those three lines lack "as read". UTF-8 text such as Café needs
// no change and keeps it.
TEST(DecodedCardsTest, PartsAreKeptAsReadOnlyWhereNothingIsUndone) {
  MemoryFileSystem files;
  files.files["in"] =
      "BEGIN:VCARD\r\nVERSION:3.0\r\n"
      "N:Doe;Jane;;;\r\n"
      "ADR;TYPE=HOME:;;1 Main St\\, Apt 2;Springfield;;;\r\n"
      "ORG:Caf\xC3\xA9;Unit\r\n"
      "CATEGORIES:a,b\r\n"
      "NICKNAME;ENCODING=QUOTED-PRINTABLE:J=3Dane,Jay\r\n"
      "FN:Jane Doe\r\n"
      "END:VCARD\r\n"
      // 8-bit text in a charset: converted, so built by the decoder.
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;Jo\r\nEND:VCARD\r\n";
  LineFile input = open_input(files, "in");
  LineFile stretch = open_stretch(input, 0);
  DecodedCards cards(stretch, 0, input.length, "", true);
  PartsSink sink;
  cards.read(sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{
                             "N = [Doe] [Jane] [] [] [] as read",
                             "ADR;TYPE=HOME = [] [] [1 Main St, Apt 2] [Springfield] [] [] []",
                             "ORG = [Caf\xC3\xA9] [Unit] as read",
                             "CATEGORIES = [a] [b] as read",
                             "NICKNAME = [J=ane] [Jay]",
                             "N = [M\xC3\xBCller] [Jo]",
                         }));
}

TEST(DecodedCardsTest, PhysicalLineNumbersCountEveryLineEnd) {
  MemoryFileSystem files;
  files.files["in"] = "a\r\nb\nc\rd\r\r\ne\r\r\rf";
  LineFile input = open_input(files, "in");
  EXPECT_EQ(physical_line_number(input, 0), 1u);
  EXPECT_EQ(physical_line_number(input, 3), 2u);   // b
  EXPECT_EQ(physical_line_number(input, 5), 3u);   // c
  EXPECT_EQ(physical_line_number(input, 7), 4u);   // d, after a lone CR
  EXPECT_EQ(physical_line_number(input, 11), 5u);  // e, after CR CR LF
  EXPECT_EQ(physical_line_number(input, 15), 8u);  // f, after three lone CRs
}

}  // namespace
}  // namespace cardcsv
