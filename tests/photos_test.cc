// --photos=DIR through the whole conversion: each case a small file, its table, the files it
// leaves in DIR and its messages. check_conversion also reads every file in pieces, from a pipe
// and in stretches on several threads, and compares the files byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "app/run.h"
#include "conversion_check.h"
#include "memory_file_system.h"
#include "process.h"
#include "text/console.h"
#include "text/interruption.h"

namespace cardcsv {
namespace {

using Files = std::map<std::string, std::string>;

// Neither sample holds a zero byte, so turning one into a std::string, which stops at the first
// zero, keeps all of it. A new sample with a zero byte inside would need its length given.
const char kJpeg[] = "\xFF\xD8\xFF\xE0JFIF";  // base64 /9j/4EpGSUY=
const char kPng[] = "\x89PNG\r\n\x1A\n";      // base64 iVBORw0KGgo=

// END:VCARD is appended directly after lines, so each line passed in must bring its own CR LF; an
// empty string gives a card with a version alone.
std::string card(const std::string& lines, const std::string& version = "3.0") {
  return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// Decoding goes on together with the directory. The tests take this as their base and change
// single options from there.
RunOptions photos(const std::string& dir = "pics") {
  RunOptions options;
  options.decode = true;
  options.photos_dir = dir;
  return options;
}

// One input with everything it must lead to. The files are compared as a whole map, so a file too
// many fails a case just as a missing one does.
struct PhotoCase {
  // Printed when an expectation fails, since all the cases run inside one test.
  const char* what;
  std::string input;
  std::string table;  // header and rows, each line ending in CR LF
  Files files;
  std::string messages;  // the console before the total line
};

// The expected names are the row in four digits, the card's name made safe if it has one, the
// property in lower case, then -2 for a second file of that name. The base64 aGVsbG8= is "hello".
// Of the two values that must stay text, aGV!sbG8= holds a character outside the alphabet, and
// QUFBQ has five characters: four make three bytes, and the fifth brings six bits, too few for
// another.
const PhotoCase kCases[] = {
    {"folded base64 in 3.0, the format its TYPE declares",
     card("FN:Ada Lovelace\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n 4EpG\r\n SUY=\r\n"),
     "FULL_NAME,PHOTO,\r\n\"Ada Lovelace\",\"pics/0001-Ada-Lovelace-photo.jpg\",\r\n",
     {{"pics/0001-Ada-Lovelace-photo.jpg", kJpeg}},
     ""},
    {"a bare 2.1 BASE64 folded with its white space, no padding, the format from the bytes",
     card("N:Lovelace;Ada\r\nPHOTO;BASE64:\r\n    iVBORw0K\r\n    Ggo\r\n\r\n", "2.1"),
     "NAME,PHOTO,\r\n\"Lovelace;Ada\",\"pics/0001-Lovelace-Ada-photo.png\",\r\n",
     {{"pics/0001-Lovelace-Ada-photo.png", kPng}},
     ""},
    {"2.1 base64 lines without the space of a fold join the value, told as such",
     card("FN:Ada\r\nPHOTO;TYPE=JPEG;ENCODING=BASE64:/9j/\r\n4EpG\r\nSUY=\r\n\r\n", "2.1"),
     "FULL_NAME,PHOTO,\r\n\"Ada\",\"pics/0001-Ada-photo.jpg\",\r\n",
     {{"pics/0001-Ada-photo.jpg", kJpeg}},
     "Line without ':' joined to the line before it: line 5\r\n"},
    {"a 4.0 data: URL beside a MEDIATYPE, and one without base64, without a name",
     card("LOGO;MEDIATYPE=image/gif:data:image/gif;base64,R0lGODlh\r\n"
          "SOUND:data:,hello%20world\r\n",
          "4.0"),
     "LOGO,SOUND,\r\n\"pics/0001-logo.gif\",\"pics/0001-sound.bin\",\r\n",
     {{"pics/0001-logo.gif", "GIF89a"}, {"pics/0001-sound.bin", "hello world"}},
     ""},
    {"a value that does not decode stays as its text, told once for its first row",
     card("FN:a\r\nKEY;ENCODING=b:aGVsbG8=\r\n") + card("FN:b\r\nKEY;ENCODING=b:aGV!sbG8=\r\n") +
         card("FN:c\r\nKEY;ENCODING=b:QUFBQ\r\n"),
     "FULL_NAME,KEY,\r\n\"a\",\"pics/0001-a-key.bin\",\r\n\"b\",\"aGV!sbG8=\",\r\n"
     "\"c\",\"QUFBQ\",\r\n",
     {{"pics/0001-a-key.bin", "hello"}},
     "Inline value not decoded, kept as text: row 2\r\n"},
    {"two photos of one card, and two cards of one name, each photo a file of its own",
     card("FN:Ada\r\nPHOTO;ENCODING=b:aGVsbG8=\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n") +
         card("FN:Ada\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n"),
     "FULL_NAME,PHOTO,\r\n\"Ada\",\"pics/0001-Ada-photo.bin\";\"pics/0001-Ada-photo-2.bin\",\r\n"
     "\"Ada\",\"pics/0002-Ada-photo.bin\",\r\n",
     {{"pics/0001-Ada-photo.bin", "hello"},
      {"pics/0001-Ada-photo-2.bin", "hello"},
      {"pics/0002-Ada-photo.bin", "hello"}},
     ""},
    {"a photo given as a link keeps its column beside the file's",
     card("PHOTO;VALUE=URI:http://x/a.jpg\r\nPHOTO;TYPE=PNG;ENCODING=b:iVBORw0KGgo=\r\n"),
     "PHOTO;VALUE=URI,PHOTO,\r\n\"http://x/a.jpg\",\"pics/0001-photo.png\",\r\n",
     {{"pics/0001-photo.png", kPng}},
     ""},
};

// A failed case does not stop the loop, so one run of the test shows every case that is wrong.
TEST(PhotosTest, CasesWriteTheirFilesAndTables) {
  for (const PhotoCase& c : kCases) {
    const CheckedRun run = check_conversion(c.input, photos());
    EXPECT_EQ(run.problem, "") << c.what;
    EXPECT_EQ(run.output, c.table) << c.what;
    EXPECT_EQ(run.files, c.files) << c.what;
    // The total comes from the rows the run itself reports, so a case need not state it; the
    // comparison with c.table is what fixes which rows there are.
    EXPECT_EQ(run.console, c.messages + std::to_string(run.rows) + " total written.\r\n") << c.what;
  }
}

// The card's name made safe, whatever it holds; the file stays in DIR.
TEST(PhotosTest, NamesNeverLeaveTheDirectory) {
  // A slash becomes a dash and a run of dots shrinks to one, so "/../../" turns into "-.-.-". A
  // leading dot goes, a name of dots alone leaves nothing, and three control bytes in a row give
  // one dash. Letters beyond ASCII stay. The 300 x's are cut to 65, which makes the file name 5 +
  // 65 + 10 = 80 bytes. The literal with \x7F is split because the b after it would be read as a
  // further hex digit.
  const struct {
    std::string full_name;
    std::string file;
  } cases[] = {
      {"Ada/../../etc/passwd", "0001-Ada-.-.-etc-passwd-photo.bin"},
      {"..", "0001-photo.bin"},
      {".hidden", "0001-hidden-photo.bin"},
      {"a\x01\x1F\x7F"
       "b",
       "0001-a-b-photo.bin"},
      {std::string(300, 'x'), "0001-" + std::string(65, 'x') + "-photo.bin"},
      {"\xD0\x90\xD0\xB4\xD0\xB0 \xE6\x9D\x8E",
       "0001-\xD0\x90\xD0\xB4\xD0\xB0-\xE6\x9D\x8E-photo.bin"},
  };
  for (const auto& c : cases) {
    const CheckedRun run =
        check_conversion(card("FN:" + c.full_name + "\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n"), photos());
    EXPECT_EQ(run.problem, "") << c.full_name;
    // The map has this one entry, so the comparison fails on a second file as well as on a wrong
    // name.
    EXPECT_EQ(run.files, (Files{{"pics/" + c.file, "hello"}})) << c.full_name;
  }
}

// The plain name and the one with -2 are both taken, so the photo has to move on to -3.
TEST(PhotosTest, AFileAlreadyThereIsNeverOverwritten) {
  MemoryFileSystem files;
  files.files["in.vcf"] = card("FN:Ada\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n");
  // Makes the directory one that was there before the run, which has to be accepted like a new
  // one.
  files.directories.insert("pics");
  files.files["pics/0001-Ada-photo.bin"] = "old";
  files.files["pics/0001-Ada-photo-2.bin"] = "older";
  RunOptions options = photos();
  options.input_name = "in.vcf";
  options.output_name = "out.csv";
  RecordingConsole console;
  EXPECT_EQ(run_conversion(options, files, console), ExitStatus::Success);
  EXPECT_EQ(files.files["pics/0001-Ada-photo.bin"], "old");
  EXPECT_EQ(files.files["pics/0001-Ada-photo-2.bin"], "older");
  EXPECT_EQ(files.files["pics/0001-Ada-photo-3.bin"], "hello");
  // The table must show the name the file finally got, not the first one tried.
  EXPECT_NE(files.files["out.csv"].find("\"pics/0001-Ada-photo-3.bin\""), std::string::npos);
}

// Google's photo column takes links only: the file is written, and counted as having no place.
TEST(PhotosTest, GooglesPhotoColumnTakesNoFile) {
  RunOptions options = photos();
  options.format.kind = FormatKind::Import;
  options.import_target = "google";
  // Ada's photo is inline and Bo's is a link, so one run shows both sides: a value without a place
  // and a value that keeps its column.
  const CheckedRun run = check_conversion(
      card("FN:Ada\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n") + card("FN:Bo\r\nPHOTO:http://x/b.jpg\r\n"),
      options);
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(run.files, (Files{{"pics/0001-Ada-photo.bin", "hello"}}));
  // No path into the directory may appear anywhere in the table, although the file itself was
  // written.
  EXPECT_EQ(run.output.find("pics/"), std::string::npos);
  EXPECT_NE(run.output.find(",http://x/b.jpg,"), std::string::npos);
  // Only Ada's value is counted; Bo's link found its column.
  EXPECT_EQ(run.console,
            "No column in the google layout for 1 values of PHOTO\r\n2 total written.\r\n");
}

// A blank inline value makes no file and no value; two that decode alike are two files, two that
// do not are one value of text: three values, and no column for a fourth.
TEST(PhotosTest, InlineValuesCountAsTheValuesTheirRowsShow) {
  const std::string input = card(
      "FN:Ada\r\nURL;ENCODING=b: \r\nURL;ENCODING=b:aGVsbG8=\r\nURL;ENCODING=b:aGVsbG8=\r\n"
      "URL;ENCODING=b:aGV!sbG8=\r\nURL;ENCODING=b:aGV!sbG8=\r\n");
  RunOptions columns = photos();
  columns.format.kind = FormatKind::Columns;
  RunOptions google = photos();
  google.format.kind = FormatKind::Import;
  google.import_target = "google";
  for (const RunOptions& options : {columns, google}) {
    // The two layouts head their numbered columns differently, and only the google options have an
    // import target, so an empty one tells them apart.
    const std::string group = options.import_target.empty() ? "URL " : "Website ";
    const CheckedRun run = check_conversion(input, options);
    EXPECT_EQ(run.problem, "") << group;
    EXPECT_EQ(run.files,
              (Files{{"pics/0001-Ada-url.bin", "hello"}, {"pics/0001-Ada-url-2.bin", "hello"}}))
        << group;
    // Only the header line is searched, so that text in a row cannot pass for a column.
    const std::string header = run.output.substr(0, run.output.find('\n'));
    // A third column that exists and a fourth that does not pin the count at three: two files and
    // one text.
    EXPECT_NE(header.find(group + "3"), std::string::npos) << header;
    EXPECT_EQ(header.find(group + "4"), std::string::npos) << header;
  }
}

// Without --photos the run says how many inline values it read past, and only then.
TEST(PhotosTest, WithoutPhotosTheValuesReadPastAreCounted) {
  // Decoding stays on as in photos(), so the missing directory is what differs from the other
  // runs.
  RunOptions options;
  options.decode = true;
  // One value is marked by ENCODING=b and folded over two lines, the other is a data: URL without
  // an ENCODING. Each counts once, which makes the two in the message.
  const std::string inline_values = card("PHOTO;ENCODING=b:aGVs\r\n bG8=\r\nNOTE:a\r\n") +
                                    card("LOGO:data:image/png;base64,iVBORw0KGgo=\r\n");
  const CheckedRun skipped = check_conversion(inline_values, options);
  EXPECT_EQ(skipped.problem, "");
  EXPECT_EQ(skipped.files, Files{});
  EXPECT_EQ(skipped.console,
            "2 inline photos and files not written (--photos=DIR writes them).\r\n"
            "2 total written.\r\n");
  // A link is not an inline value, so the line about unwritten photos must not appear at all.
  const CheckedRun none = check_conversion(card("PHOTO;VALUE=URI:http://x/a.jpg\r\n"), options);
  EXPECT_EQ(none.console, "1 total written.\r\n");
}

struct PhotoRun {
  ExitStatus status = ExitStatus::Success;
  std::string console;
};

// Runs in.vcf, which the caller has put into files, to out.csv. The failure tests compare an exact
// temporary name and wait for an exact count line, so the work is kept on one thread.
PhotoRun run_photos(MemoryFileSystem& files, Console& console) {
  RunOptions options = photos();
  options.input_name = "in.vcf";
  options.output_name = "out.csv";
  options.threads = 1;
  PhotoRun run;
  // An Interrupted thrown in here passes through to the caller, which then gets no PhotoRun.
  run.status = run_conversion(options, files, console);
  return run;
}

// Thirty cards, p0 to p29, each with a photo that decodes. There must be more than 20, because the
// interrupt test strikes at "20 written." with work still to do. The text is the same on every
// call, so the tests also use it to check that in.vcf is unchanged.
std::string many_photo_cards() {
  std::string cards;
  for (int i = 0; i < 30; ++i)
    cards += card("FN:p" + std::to_string(i) + "\r\nPHOTO;ENCODING=b:aGVsbG8=\r\n");
  return cards;
}

TEST(PhotosTest, ADirectoryThatCannotBeMadeLeavesEverythingAsItWas) {
  MemoryFileSystem files;
  files.files["in.vcf"] = many_photo_cards();
  files.no_directory.insert("pics");
  RecordingConsole console;
  const PhotoRun run = run_photos(files, console);
  EXPECT_EQ(run.status, ExitStatus::Failure);
  EXPECT_EQ(console.output, "Can't create photo directory: [pics]\r\n");
  // The whole file system is compared, so neither a table nor a temporary file may have appeared.
  EXPECT_EQ(files.files, (Files{{"in.vcf", many_photo_cards()}}));
}

// Here the directory can be made, so the run gets further than in the test before: the table is
// left with its header.
TEST(PhotosTest, AFileThatCannotBeWrittenStopsTheRunAndLeavesNoPart) {
  MemoryFileSystem files;
  files.files["in.vcf"] = many_photo_cards();
  // The photo decodes to the five bytes of "hello", so its write passes byte 2 and fails. The key
  // is the target's name, and the temporary made for it adds ".cardcsv-" and a number, as the
  // message shows.
  files.fail_write_at["pics/inline"] = 2;  // the temporary files of pics
  RecordingConsole console;
  const PhotoRun run = run_photos(files, console);
  EXPECT_EQ(run.status, ExitStatus::Failure);
  EXPECT_EQ(console.output, "Can't write photo file: [pics/inline.cardcsv-2]\r\n");
  // The header alone: the first row never came.
  EXPECT_EQ(files.files,
            (Files{{"in.vcf", many_photo_cards()}, {"out.csv", "FULL_NAME,PHOTO,\r\n"}}));
}

// An interrupt leaves the table as it was, and removes the files of the run, temporary or named.
TEST(PhotosTest, AnInterruptRemovesTheFilesOfTheRun) {
  // Stands in for a user's interrupt at a fixed point: the signal is recorded when the twentieth
  // row is reported, without a real one being sent, so the run stops at the same place each time.
  class InterruptingConsole : public RecordingConsole {
   public:
    void print_line(std::string_view text) override {
      if (text == "20 written.") set_interrupting_signal(SIGINT);
      RecordingConsole::print_line(text);
    }
  };
  MemoryFileSystem files;
  files.files["in.vcf"] = many_photo_cards();
  files.files["out.csv"] = "previous";
  files.directories.insert("pics");
  // A file the run did not make; the clean-up has to tell it from the run's own photos in the same
  // directory.
  files.files["pics/keep.jpg"] = "theirs";
  InterruptingConsole console;
  EXPECT_THROW(run_photos(files, console), Interrupted);
  // The signal is state shared by the whole process, so it is cleared for the tests that follow.
  // EXPECT_THROW lets the test go on after a failure, so this line is reached either way.
  set_interrupting_signal(0);
  EXPECT_EQ(files.files, (Files{{"in.vcf", many_photo_cards()},
                                {"out.csv", "previous"},
                                {"pics/keep.jpg", "theirs"}}));
}

// The real binary on a real directory: DIR made, the name taken without replacing a file.
TEST(PhotosTest, TheProgramWritesBesideItsTable) {
  ScopedTempDir dir;
  dir.write("in.vcf", card("FN:Ada Lovelace\r\nPHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=\r\n"));
  // Each turn is a full run in the same directory. The first makes pics and takes the plain name;
  // the second finds both there and has to take -2.
  for (const char* file : {"0001-Ada-Lovelace-photo.png", "0001-Ada-Lovelace-photo-2.png"}) {
    const ProcessResult r =
        run_process(CARDCSV_BINARY, {"cardcsv", "in.vcf", "--photos=pics", "-q"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "pics" / file), kPng);
    // The second run writes the same in.vcf.csv again, so the table must now name the second file.
    EXPECT_NE(dir.read("in.vcf.csv").find(std::string("\"pics/") + file + "\""), std::string::npos);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "pics"),
                          std::filesystem::directory_iterator()),
            2)
      << "no temporary file is left";
  // The parent directory "no" does not exist either, and the program does not make a path of
  // several levels.
  const ProcessResult missing =
      run_process(CARDCSV_BINARY, {"cardcsv", "in.vcf", "--photos=no/such"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Can't create photo directory: [no/such]\r\n");
}

}  // namespace
}  // namespace cardcsv
