/*
 * Runs iconv from a named encoding to UTF-8 over one open converter, whose shift state lasts from
 * one convert to the next. Text can so be fed in pieces: the bytes a Cut leaves go in front of the
 * next piece, finish follows the last, and restart comes before unrelated text.
 */
#include "convert/utf8_conversion.h"

#include <cerrno>

namespace cardcsv {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr size_t kFailed = static_cast<size_t>(-1);

iconv_t open_to_utf8(const std::string& encoding) {
  // c_str() would end the name at a 0x00 byte and so open a different encoding.
  if (encoding.empty() || encoding.find('\0') != std::string::npos) return kNoConverter;
  return iconv_open("UTF-8", encoding.c_str());
}

}  // namespace

Utf8Conversion::Utf8Conversion(const std::string& encoding) : converter_(open_to_utf8(encoding)) {}

Utf8Conversion::~Utf8Conversion() {
  if (ok()) iconv_close(converter_);
}

void Utf8Conversion::restart() {
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
}

Utf8Conversion::Stop Utf8Conversion::convert(std::string_view& in, std::string& out) {
  char* from = const_cast<char*>(in.data());  // iconv reads it only
  size_t left = in.size();
  size_t done = out.size();
  // Four bytes of UTF-8 for each byte read is room enough for nearly every encoding.
  out.resize(done + in.size() * 4 + 16);
  Stop stop = Stop::Done;
  for (;;) {
    // Taken anew in each round, since the resize below may move the buffer.
    char* to = out.data() + done;
    size_t room = out.size() - done;
    const size_t result = iconv(converter_, &from, &left, &to, &room);
    done = static_cast<size_t>(to - out.data());
    if (result != kFailed) break;
    if (errno == E2BIG) {
      // iconv has moved from and left past what it converted, so the next round goes on from
      // there.
      out.resize(out.size() * 2);
      continue;
    }
    stop = errno == EINVAL ? Stop::Cut : Stop::Invalid;
    break;
  }
  out.resize(done);
  in = std::string_view(from, left);
  return stop;
}

bool Utf8Conversion::finish(std::string& out) {
  const size_t done = out.size();
  out.resize(done + 64);
  char* to = out.data() + done;
  size_t room = 64;
  const bool finished = iconv(converter_, nullptr, nullptr, &to, &room) != kFailed;
  out.resize(static_cast<size_t>(to - out.data()));
  return finished;
}

}  // namespace cardcsv
