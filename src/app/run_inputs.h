// The inputs of one run: made ready to be read twice (prepared_inputs.h), each with the encoding
// it was converted from, and each pass over all of them in turn.
#pragma once

#include <string>
#include <vector>

#include "app/prepared_inputs.h"
#include "convert/card_values.h"
#include "convert/read_settings.h"
#include "convert/tag_index.h"
#include "text/file_system.h"
#include "text/line_file.h"

namespace cardcsv {

class RunInputs {
 public:
  RunInputs(FileSystem& files, const std::vector<std::string>& names);

  // Spools the streams, so that both passes read them, and converts each file in another
  // encoding to UTF-8: the encoding given, or where the mode tells it by the file's start,
  // UTF-16. Throws FatalError when that fails.
  void prepare(const ReadingMode& mode, const std::string& input_encoding);

  const std::vector<InputFile>& files() const { return inputs_; }

  // The first pass over every input in turn, into one table; with counts, what their cards hold
  // under each key too. Throws FatalError.
  TagTable discover(const ReadSettings& read, KeyCounts* counts = nullptr);

  // Every input opened for the card pass. Throws FatalError at one that cannot be opened.
  std::vector<LineFile> open();

 private:
  PreparedInputs reading_;
  std::vector<InputFile> inputs_;
};

}  // namespace cardcsv
