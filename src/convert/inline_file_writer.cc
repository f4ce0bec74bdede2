#include "convert/inline_file_writer.h"

#include <utility>

#include "convert/base64.h"
#include "convert/fatal_error.h"
#include "convert/inline_files.h"
#include "text/text.h"

namespace cardcsv {

namespace {

// Decoded bytes are written out in pieces of about this size, so that a long value is never
// held decoded whole.
constexpr size_t kPieceSize = size_t{64} << 10;
// Enough of the first bytes to tell every format file_extension knows.
constexpr size_t kFirstBytes = 16;

// A data: URL's parts: data:image/png;base64,iVBOR... gives "image/png", true and "iVBOR...".
struct DataUrl {
  // The views point into the value that was read, which must outlive them.
  std::string_view media_type;
  bool base64 = false;
  std::string_view data;
};

// Returns false before touching url when the prefix or the comma is missing. For "data:,hi" the
// type is empty, base64 is false and the data is "hi".
bool read_data_url(std::string_view value, DataUrl& url) {
  if (value.size() < 5 || !equals_upper(value.substr(0, 5), "DATA:")) return false;
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view head = value.substr(5, comma - 5);
  url.data = value.substr(comma + 1);
  constexpr std::string_view kBase64 = ";BASE64";
  // Counts only at the end of the head, and is cut off before the type is read.
  url.base64 = head.size() >= kBase64.size() &&
               equals_upper(head.substr(head.size() - kBase64.size()), kBase64);
  if (url.base64) head.remove_suffix(kBase64.size());
  // Drops parameters: "text/plain;charset=utf-8" gives "text/plain".
  url.media_type = head.substr(0, head.find(';'));
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The %XX of a data: URL without base64; false at a "%" without two hex digits.
bool append_percent_decoded(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bounds checks make a "%" cut short at the end of the text fail like a bad digit. "%4A"
    // gives 4 * 16 + 10 = 74, the letter J.
    const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// What an inline value holds, as a data: URL's parts: base64 as exports write it is base64
// data of no media type.
DataUrl inline_data(std::string_view value) {
  DataUrl url;
  if (!read_data_url(value, url)) return DataUrl{{}, true, value};
  return url;
}

// Decodes data piece by piece, handing each piece of bytes to take: false where it does not
// decode, once the pieces before have been taken. Writing a value and telling whether it decodes
// are this one walk, so that they cannot differ.
template <typename Take>
bool decode_inline_data(const DataUrl& value, Take take) {
  std::string piece;
  if (!value.base64) {
    // Text in a data: URL, which is short: decoded whole.
    if (!append_percent_decoded(value.data, piece)) return false;
    take(piece);
    return true;
  }
  Base64Decoder decoder;
  // Base64 gives three bytes for four letters: pieces of text that decode to about kPieceSize.
  const size_t text_piece = kPieceSize / 3 * 4;
  for (size_t at = 0; at < value.data.size(); at += text_piece) {
    if (!decoder.append(value.data.substr(at, text_piece), piece)) return false;
    if (at + text_piece >= value.data.size() && !decoder.finish(piece)) return false;
    take(piece);
    piece.clear();
  }
  return !value.data.empty() || decoder.finish(piece);
}

}  // namespace

// Emptying the other's owner keeps its destructor from removing the file that has moved here.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      temporary_(std::move(other.temporary_)),
      property_(std::move(other.property_)),
      extension_(std::move(other.extension_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its name is overwritten.
    drop();
    owner_ = std::exchange(other.owner_, nullptr);
    temporary_ = std::move(other.temporary_);
    property_ = std::move(other.property_);
    extension_ = std::move(other.extension_);
  }
  return *this;
}

PendingFile::~PendingFile() {
  drop();
}

// Does nothing without an owner, so it can be called again. It locks the owner's mutex, so no
// caller may hold that, and the writer must outlive its pending files.
void PendingFile::drop() {
  if (owner_ == nullptr) return;
  owner_->remove_temporary(temporary_);
  owner_ = nullptr;
}

InlineFileWriter::InlineFileWriter(FileSystem& files, std::string directory)
    : files_(files), directory_(std::move(directory)) {}

std::string InlineFileWriter::path_of(std::string_view name) const {
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

void InlineFileWriter::make_directory() {
  if (!files_.make_directory(directory_)) {
    throw output_error("Can't create photo directory", directory_);
  }
}

bool inline_value_decodes(std::string_view value) {
  return decode_inline_data(inline_data(value), [](const std::string&) {});
}

bool InlineFileWriter::write(std::string_view value, std::string_view declared_type,
                             std::string_view property, PendingFile& file) {
  const DataUrl data = inline_data(value);
  OutputTarget target;
  target.replaceable = true;
  target.file = path_of("inline");
  std::string name;
  std::unique_ptr<WritableFile> out;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    out = files_.create_temporary(target, name);
  }
  if (out == nullptr) throw output_error("Can't write photo file", target.file);
  file = PendingFile();
  file.owner_ = this;
  file.temporary_ = name;
  std::string first;
  bool decoded = false;
  try {
    decoded = decode_inline_data(data, [&](const std::string& piece) {
      if (first.size() < kFirstBytes) first.append(piece, 0, kFirstBytes - first.size());
      if (!out->write(piece.data(), piece.size())) {
        throw output_error("Can't write photo file", name);
      }
    });
  } catch (const FatalError&) {
    out.reset();
    file.drop();
    throw;
  }
  const bool closed = out->close();
  out.reset();
  if (!decoded) {
    file.drop();
    return false;
  }
  if (!closed) {
    file.drop();
    throw output_error("Can't write photo file", name);
  }
  file.property_ = std::string(property);
  file.extension_ =
      std::string(file_extension(declared_type.empty() ? data.media_type : declared_type, first));
  return true;
}

std::string InlineFileWriter::place(PendingFile& file, int64_t row, std::string_view card_name) {
  // Past this many copies of one name something else is wrong: the run stops rather than try on.
  constexpr int kMostCopies = 10000;
  const std::lock_guard<std::mutex> lock(mutex_);
  // A taken name leads to the next copy number, so existing files are kept.
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    const std::string path =
        path_of(inline_file_name(row, card_name, file.property_, file.extension_, copy));
    switch (files_.place_new_file(file.temporary_, path)) {
      case FileSystem::Placing::Placed:
        // The temporary is now the placed file, so the PendingFile must no longer remove it. After
        // a failure the owner stays set and the temporary is still cleaned up.
        file.owner_ = nullptr;
        placed_.push_back(path);
        return path;
      case FileSystem::Placing::Taken:
        continue;
      case FileSystem::Placing::Failed:
        throw output_error("Can't write photo file", path);
    }
  }
  throw output_error("Can't write photo file",
                     path_of(inline_file_name(row, card_name, file.property_, file.extension_)));
}

void InlineFileWriter::remove_placed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& path : placed_)
    files_.remove_file(path);
  // A second call then finds nothing to remove.
  placed_.clear();
}

void InlineFileWriter::remove_temporary(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  files_.remove_file(name);
}

}  // namespace cardcsv
