// A file system in memory that records what the program touched and can fail an open, the read
// at byte N, the write at byte N, the close, the making of a temporary file or a rename.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "text/file_system.h"

namespace cardcsv {

class MemoryFileSystem : public FileSystem {
 public:
  std::shared_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                 uint64_t& length) override;
  std::unique_ptr<WritableFile> create_for_writing(const std::string& name) override;
  bool is_same_file(const std::string& a, const std::string& b) override;
  std::unique_ptr<SpoolFile> create_spool() override;
  bool is_stream(const std::string& name) override;
  std::shared_ptr<ReadableFile> read_stream(const std::string& name, uint64_t& length) override;
  std::unique_ptr<WritableFile> open_standard_output() override;
  OutputTarget find_output_target(const std::string& name) override;
  // Named after the target, with ".cardcsv-" and a number.
  std::unique_ptr<WritableFile> create_temporary(const OutputTarget& target,
                                                 std::string& name) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  void remove_file(const std::string& name) override;
  // A directory named in directories, or a new one unless its name is taken or in
  // no_directory.
  bool make_directory(const std::string& name) override;
  // Like rename_file, but a name in files or directories is taken.
  Placing place_new_file(const std::string& from, const std::string& to) override;

  // The name a link leads to, or the name itself.
  std::string resolve(const std::string& name) const;

  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::map<std::string, std::string> links;      // link name -> target name
  std::set<std::string> unopenable;              // opens of these fail
  std::map<std::string, uint64_t> fail_read_at;  // the read that would reach this byte fails
  // The write that would reach this byte fails, and the close fails: in the file itself, or in
  // a temporary file made to replace it.
  std::map<std::string, uint64_t> fail_write_at;
  std::set<std::string> fail_close;

  // Permission bits; a file made without them gets the bits of a new file.
  static constexpr unsigned kNewFilePermissions = 0644;
  std::map<std::string, unsigned> permissions;
  std::set<std::string> read_only;     // read as any file, but opens for writing fail
  std::set<std::string> not_regular;   // devices and pipes: written directly
  std::set<std::string> no_temporary;  // no temporary file can be made beside these
  std::set<std::string> fail_rename;   // renames (and placings) onto these fail
  std::set<std::string> no_directory;  // make_directory fails for these
  int temporaries = 0;                 // temporary files made
  // Called before every open for reading, so a test can change a file between the passes.
  std::function<void(MemoryFileSystem&, const std::string&)> before_read_open;

  bool fail_spool = false;  // create_spool gives null

  std::string standard_input;
  std::set<std::string> pipes;  // names in files that read as pipes: once only
  std::string standard_output;
  uint64_t standard_output_gone_at = UINT64_MAX;  // the reader leaves before this byte
  int stream_reads = 0;
  int spools = 0;  // spool files made

  std::set<std::string> created;  // by a create, or by a rename onto the name
  int read_opens = 0;
  // At most this many bytes per read call, to exercise short reads.
  size_t read_chunk = SIZE_MAX;
};

}  // namespace cardcsv
