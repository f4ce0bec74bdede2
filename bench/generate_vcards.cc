// Writes a deterministic synthetic vCard 3.0 file (CR LF) for benchmarks.
//
//   generate_vcards (--bytes=N | --cards=N) [--seed=S] [--extra-keys=K] [--text-dense] OUT
//
// Cards carry names (some non-ASCII UTF-8), TEL;TYPE=... with 10- and 11-digit and "+" numbers,
// up to three EMAIL;TYPE=INTERNET, ADR;TYPE=HOME/WORK components, NOTE with commas, URL, BDAY,
// CATEGORIES, and for about one card in ten a folded base64 PHOTO of several kB. That is 18
// distinct keys; --extra-keys=K adds K more (X-FIELD-0 ...), a few of them in each card.
// --text-dense writes instead what a phone's address book mostly is: short lines (about 45 bytes),
// about 25 properties a card under 21 keys, several values under some keys, and no photos.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: tiny, fast and the same on every platform.
struct Random {
  // The whole state of the generator: the same seed gives the same sequence of draws.
  uint64_t state;
  // Adds an odd constant, so state passes through all 2^64 values before it repeats, then mixes a
  // copy by shifts and multiplications. The arithmetic relies on unsigned overflow, which wraps by
  // definition.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. n must not be zero, since it divides.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // N is deduced from the array, so a table can grow without a count to keep in step. A longer
  // table does change what a given seed produces.
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(N)];
  }
};

// The non-ASCII names are spelled as UTF-8 bytes, so the output does not depend on the encoding
// the compiler assumes for the source.
const char* const kFirst[] = {"Ada",
                              "Grace",
                              "Alan",
                              "Jos\xC3\xA9",
                              "Zo\xC3\xAB",
                              "Linus",
                              "Ken",
                              "Barbara",
                              "\xC5\x81ukasz",
                              "Margaret",
                              "Dennis",
                              "Frances",
                              "\xE5\xA4\xAA\xE9\x83\x8E",
                              "Edsger"};
// "Garc\xC3\xAD" and "a" are two literals because a hex escape takes in every hex digit that
// follows: joined, it would read as \xADa, which is no single byte.
const char* const kLast[] = {"Lovelace",
                             "Hopper",
                             "Turing",
                             "Garc\xC3\xAD"
                             "a",
                             "M\xC3\xBCller",
                             "Torvalds",
                             "Thompson",
                             "Liskov",
                             "Nowak",
                             "Hamilton",
                             "Ritchie",
                             "Allen",
                             "\xE7\x94\xB0\xE4\xB8\xAD",
                             "Dijkstra"};
// The split before "e" is needed for the same reason as in kLast. In kTowns "\xB3w" needs none, as
// w is not a hex digit.
const char* const kStreets[] = {"Main St",
                                "High Street",
                                "Elm Ave",
                                "Bahnhofstra\xC3\x9F"
                                "e",
                                "Rue de la Paix",
                                "Market Sq"};
const char* const kTowns[] = {"Springfield", "London", "Berlin", "Paris", "Krak\xC3\xB3w", "Osaka"};
const char* const kNotes[] = {"Met at the conference, likes coffee, prefers email",
                              "Old friend from school; call on weekends",
                              "Supplier contact, invoices monthly, net 30",
                              "Said \"call me any time\""};
const char* const kCategories[] = {"Friends", "Work,VIP", "Family", "Suppliers,Work"};
// Indexed by the loop counter of the EMAIL lines, not at random, so it must have as many entries
// as a card can have such lines, now three.
const char* const kMailDomains[] = {"@example.org", "@work.example.com", "@home.example.net"};
// 64 characters, drawn with below(64), so the terminating zero at index 64 is not reached.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Ends each line with CR LF and keeps the running size, by which main decides when a --bytes file
// is long enough.
class Writer {
 public:
  explicit Writer(FILE* out) : out_(out) {}
  // text comes without its line end. The two bytes added here are counted too, so "END:VCARD" adds
  // 11 to written_.
  void line(const std::string& text) {
    fwrite(text.data(), 1, text.size(), out_);
    fwrite("\r\n", 1, 2, out_);
    written_ += text.size() + 2;
  }
  uint64_t written() const { return written_; }

 private:
  // Not owned: main opens the stream and closes it.
  FILE* out_;
  uint64_t written_ = 0;
};

// One draw per digit, so leading zeros occur and the text has exactly count characters.
std::string digits(Random& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += static_cast<char>('0' + random.below(10));
  return text;
}

// One card of the default kind. All cards draw from the same random, so a draw added or removed
// here changes the cards after it for the same seed.
void write_card(Writer& out, Random& random, uint64_t number, size_t extra_keys) {
  // Drawn once and kept, so that N, FN and EMAIL name the same person.
  const std::string first = random.pick(kFirst);
  const std::string last = random.pick(kLast);
  out.line("BEGIN:VCARD");
  out.line("VERSION:3.0");
  out.line("N:" + last + ";" + first + ";;;");
  out.line("FN:" + first + " " + last);
  out.line("TEL;TYPE=CELL:+1" + digits(random, 10));
  if (random.below(2)) out.line("TEL;TYPE=HOME:" + digits(random, 10));
  if (random.below(3) == 0) out.line("TEL;TYPE=WORK:+49 30 " + digits(random, 7));
  const size_t emails = 1 + random.below(3);
  for (size_t i = 0; i < emails; ++i) {
    out.line("EMAIL;TYPE=INTERNET:" + first.substr(0, 3) + "." + last.substr(0, 4) +
             std::to_string(number) + kMailDomains[i]);
  }
  // ADR has seven components separated by six semicolons. Here the first two, the region and the
  // country stay empty, as in ";;17 Elm Ave;Paris;;01234;".
  out.line("ADR;TYPE=HOME:;;" + std::to_string(1 + random.below(200)) + " " +
           random.pick(kStreets) + ";" + random.pick(kTowns) + ";;" + digits(random, 5) + ";");
  // About half the cards get a second address, with all components but the first filled.
  if (random.below(2)) {
    out.line("ADR;TYPE=WORK:;Suite " + std::to_string(random.below(900)) + ";1 " +
             random.pick(kStreets) + ";" + random.pick(kTowns) + ";ST;" + digits(random, 5) +
             ";USA");
  }
  // pick returns a plain pointer, and two pointers cannot be added, hence the std::string around
  // the literal.
  out.line(std::string("NOTE:") + random.pick(kNotes));
  out.line("URL:https://example.org/people/" + std::to_string(number));
  // Months run from 01 to 09 and days from 10 to 19, so whatever is drawn is a real date, from
  // 1900-01-10 to 1999-09-19.
  out.line("BDAY:19" + digits(random, 2) + "-0" + std::to_string(1 + random.below(9)) + "-1" +
           std::to_string(random.below(10)));
  out.line(std::string("CATEGORIES:") + random.pick(kCategories));
  // Testing extra_keys first also keeps below from dividing by zero. The four draws are
  // independent, so a key can come twice in a card, then with the same value.
  for (size_t i = 0; extra_keys > 0 && i < 4; ++i) {
    out.line("X-FIELD-" + std::to_string(random.below(extra_keys)) + ":value " +
             std::to_string(number));
  }
  if (random.below(10) == 0) {
    // A photo of 3 to 8 kB of base64, folded into 75-column continuation lines.
    const size_t size = 3000 + random.below(5000);
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    for (size_t i = 0; i < size; ++i)
      photo += kBase64[random.below(64)];
    // The first line takes 75 bytes and each later one a space and 74 more, again 75. With the 27
    // bytes of the property name, the smallest photo has 3027 bytes: 75, then 40 continuation
    // lines, the last holding 66.
    out.line(photo.substr(0, 75));
    for (size_t at = 75; at < photo.size(); at += 74)
      out.line(" " + photo.substr(at, 74));
  }
  out.line("END:VCARD");
}

// No line is optional here and each loop runs at least once, so every card has every key and only
// the number of values under some of them varies.
void write_dense_card(Writer& out, Random& random, uint64_t number) {
  const std::string first = random.pick(kFirst);
  const std::string last = random.pick(kLast);
  const std::string id = std::to_string(number);
  out.line("BEGIN:VCARD");
  out.line("VERSION:3.0");
  out.line("N:" + last + ";" + first + ";;;");
  out.line("FN:" + first + " " + last);
  out.line("NICKNAME:" + first + " the " + random.pick(kTowns) + " contact");
  out.line("ORG:Example Trading Company " + digits(random, 3) + ";Sales and Marketing");
  out.line("TITLE:Senior account manager, northern region");
  out.line("ROLE:Purchasing contact for " + std::string(random.pick(kTowns)));
  // n is drawn in the initialiser, once. Drawn in the condition, it would change at each turn.
  for (size_t i = 0, n = 1 + random.below(2); i < n; ++i)
    out.line("TEL;TYPE=CELL:+1" + digits(random, 10));
  out.line("TEL;TYPE=HOME:" + digits(random, 10));
  out.line("TEL;TYPE=WORK:+49 30 " + digits(random, 7));
  for (size_t i = 0, n = 1 + random.below(3); i < n; ++i) {
    out.line("EMAIL;TYPE=INTERNET:" + first + "." + last + "." + id + kMailDomains[i]);
  }
  out.line("EMAIL;TYPE=WORK:" + last + "." + first + "." + id + "@work.example.com");
  out.line("ADR;TYPE=HOME:;Flat " + std::to_string(1 + random.below(40)) + ";" +
           std::to_string(1 + random.below(200)) + " " + random.pick(kStreets) + ";" +
           random.pick(kTowns) + ";County;" + digits(random, 5) + ";Country");
  out.line("ADR;TYPE=WORK:;Building " + std::to_string(1 + random.below(9)) + ", floor 2;1 " +
           std::string(random.pick(kStreets)) + ";" + random.pick(kTowns) + ";Region;" +
           digits(random, 5) + ";Country");
  out.line(std::string("NOTE:") + random.pick(kNotes) + "; last call " + digits(random, 2) +
           " days ago about the order of " + digits(random, 4));
  // The index in the path keeps two URLs of one card distinct.
  for (size_t i = 0, n = 1 + random.below(2); i < n; ++i)
    out.line("URL:https://www.example.org/people/profiles/" + std::to_string(i) + "/" + id);
  out.line("BDAY:19" + digits(random, 2) + "-0" + std::to_string(1 + random.below(9)) + "-1" +
           std::to_string(random.below(10)));
  out.line(std::string("CATEGORIES:") + random.pick(kCategories));
  out.line("X-SOCIAL;TYPE=TWITTER:https://twitter.example.com/" + first + id);
  out.line("X-SOCIAL;TYPE=GITHUB:https://github.example.com/" + last + "-" + id);
  out.line("END:VCARD");
}

// name includes the "=". value is written only on a match, so main can try one option after
// another without disturbing the rest. Text without digits gives 0, which main treats as not given
// for bytes and cards.
bool option(const char* argument, const char* name, uint64_t& value) {
  const size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return false;
  value = std::strtoull(argument + length, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t bytes = 0, cards = 0, seed = 1, extra_keys = 0;
  const char* path = nullptr;
  bool text_dense = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text-dense") == 0) {
      text_dense = true;
      continue;
    }
    if (option(argv[i], "--bytes=", bytes) || option(argv[i], "--cards=", cards) ||
        option(argv[i], "--seed=", seed) || option(argv[i], "--extra-keys=", extra_keys)) {
      continue;
    }
    // A word that no option matched is the output path; the last one wins.
    path = argv[i];
  }
  if (path == nullptr || (bytes == 0 && cards == 0)) {
    std::fprintf(
        stderr,
        "usage: %s (--bytes=N | --cards=N) [--seed=S] [--extra-keys=K] [--text-dense] OUT\n",
        argv[0]);
    return 2;
  }
  // Binary mode, since text mode on some platforms would turn the LF of each CR LF into another CR
  // LF.
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  // Static, because the stream uses it until fclose and a megabyte is much for a stack. setvbuf
  // has to come before the first write.
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  Writer writer(out);
  Random random{seed};
  // A card count, when given, wins over a size. The size is tested between cards, so the file ends
  // with a whole card and passes bytes by less than one card.
  for (uint64_t n = 0; cards ? n < cards : writer.written() < bytes; ++n) {
    if (text_dense) {
      write_dense_card(writer, random, n);
    } else {
      write_card(writer, random, n, extra_keys);
    }
  }
  // Closing flushes what is still buffered, so a full disk may show first here.
  if (std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
