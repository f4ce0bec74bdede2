/*
 * Keeps a map from names to prepared readers and their lengths, which open_for_reading consults
 * before the underlying files.
 */
#include "app/prepared_inputs.h"

#include "convert/fatal_error.h"
#include "convert/input_encoding.h"
#include "text/interruption.h"

namespace cardcsv {

void PreparedInputs::spool_stream(const std::string& name) {
  // A name given twice is read from its one spool: the stream is read only once.
  if (prepared_.count(name) > 0 || !files_.is_stream(name)) return;
  Prepared stream;
  stream.reader = files_.read_stream(name, stream.length);
  if (stream.reader == nullptr) {
    // An interrupt can also end the reading, so it is looked for first; otherwise it would be
    // reported as an unreadable file.
    throw_if_interrupted();
    throw input_error("Can't read input file", name);
  }
  prepared_[name] = stream;
}

void PreparedInputs::convert(const std::string& name, const std::string& encoding) {
  Prepared converted;
  // Reading through *this finds a spool made earlier for the name; the converted reader then takes
  // its place.
  converted.reader = convert_to_utf8(*this, name, encoding, converted.length);
  prepared_[name] = converted;
}

std::shared_ptr<ReadableFile> PreparedInputs::open_for_reading(const std::string& name,
                                                               uint64_t& length) {
  const auto found = prepared_.find(name);
  if (found == prepared_.end()) return files_.open_for_reading(name, length);
  length = found->second.length;
  return found->second.reader;
}

}  // namespace cardcsv
