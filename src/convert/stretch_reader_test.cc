#include "convert/stretch_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_file_system.h"

namespace cardcsv {
namespace {

// Writes down what a reader tells it, one line per event.
struct RecordingSink {
  bool values = true;
  std::vector<std::string> events;

  bool stopped() const { return false; }
  bool wants_values() const { return values; }

  template <typename Property>
  void begin_card(const Property& marker) {
    events.push_back("begin " + std::string(marker.key()));
  }
  template <typename Property>
  void property(const Property& property) {
    std::vector<DecodeMessage> messages;
    events.push_back(std::string(property.key()) + " = " +
                     (values ? std::string(property.value(messages)) : "?"));
  }
  template <typename Property>
  void end_card(const Property* marker) {
    events.push_back(marker != nullptr ? "end " + std::string(marker->key()) : "end of data");
  }
  template <typename Property>
  void outside_line(const Property* line) {
    events.push_back(line != nullptr ? "outside " + std::string(line->key()) : "outside");
  }
};

std::vector<std::string> events_of(const std::string& content, const ReadingMode& mode,
                                   bool values = true) {
  MemoryFileSystem files;
  files.files["in"] = content;
  LineFile input = open_input(files, "in");
  RecordingSink sink;
  sink.values = values;
  const StretchSource source{&input, &mode, ""};
  EXPECT_TRUE(read_stretch(source, Stretch{0, input.length}, sink));
  return sink.events;
}

const char kCards[] =
    "X-OUT:1\r\n"
    "BEGIN:VCARD\r\n"
    "n:Doe;Jane\r\n"
    "item1.TEL;type=cell:+1 555\r\n"
    "NOTE:a\\, b\r\n"
    "END:VCARD\r\n"
    "no colon\r\n"
    "BEGIN:VCARD\r\n"
    "FN:Max\r\n";

TEST(StretchReaderTest, BothReadersTellTheSameCardsInTheirOwnWays) {
  // Given one file, each mode tells its cards, properties, markers and outside lines in the
  // order of the lines: the lines as they stand, or the keys made canonical and the values
  // decoded.
  EXPECT_EQ(events_of(kCards, lines_mode()),
            (std::vector<std::string>{"outside X-OUT", "begin BEGIN", "N = Doe;Jane",
                                      "ITEM1.TEL;TYPE=CELL = +1 555", "NOTE = a\\, b", "end END",
                                      "outside", "begin BEGIN", "FN = Max", "end of data"}));
  EXPECT_EQ(events_of(kCards, decoding_mode()),
            (std::vector<std::string>{"outside X-OUT", "begin BEGIN", "N = Doe;Jane",
                                      "TEL;TYPE=CELL = +1 555", "NOTE = a, b", "end END", "outside",
                                      "begin BEGIN", "FN = Max", "end of data"}));
}

TEST(StretchReaderTest, ASinkOfKeysAloneHearsEveryKeyInTheOrderOfTheLines) {
  // The physical-line reader tells such a sink each line's key as a property, the markers' too;
  // the decoding reader still tells its cards, since a group's label may name a key.
  EXPECT_EQ(events_of(kCards, lines_mode(), false),
            (std::vector<std::string>{"X-OUT = ?", "BEGIN = ?", "N = ?", "ITEM1.TEL;TYPE=CELL = ?",
                                      "NOTE = ?", "END = ?", "BEGIN = ?", "FN = ?"}));
  EXPECT_EQ(events_of(kCards, decoding_mode(), false),
            (std::vector<std::string>{"outside X-OUT", "begin BEGIN", "N = ?", "TEL;TYPE=CELL = ?",
                                      "NOTE = ?", "end END", "outside", "begin BEGIN", "FN = ?",
                                      "end of data"}));
}

}  // namespace
}  // namespace cardcsv
