// A file that appears whole or not at all. It is written under a temporary name beside its
// target and put in the target's place, in one step, when it is closed; until then the target
// stays as it was, and whoever reads it, or writes it in another run, finds the old file or a
// whole new one. The table uses it, and so can any later file written beside the table.
#pragma once

#include <memory>
#include <string>

#include "text/file_system.h"

namespace cardcsv {

// The writer for a new file at name.
//
// For a regular file, a name with no file yet, or a link to a regular file: a replacement. Its
// close puts the written file in the target's place (the file a link leads to, so the link stays)
// with the target's permission bits. A write or close that failed, or a rename that fails, makes
// close false and leaves the target as it was; dropping the writer without a close does too.
//
// For anything else (a pipe, a terminal, /dev/null, another user's file in /tmp), and where no
// temporary file can be made beside a target that can be written (a directory its user cannot
// write, say): the target itself, emptied at once, as a plain file.
//
// Null when an existing target cannot be opened for writing, or nothing can be created.
std::unique_ptr<WritableFile> open_replacement(FileSystem& files, const std::string& name);

}  // namespace cardcsv
