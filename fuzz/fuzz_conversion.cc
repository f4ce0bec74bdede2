// libFuzzer target: the whole conversion, both passes, on the fuzzer's bytes as the input file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  cardcsv::CheckedRun run = cardcsv::check_conversion(content);
  if (run.problem.empty() && run.status == cardcsv::ExitStatus::Failure) {
    // Past the default capacities, the large-table paths get the same input.
    cardcsv::RunOptions raised;
    raised.max_tag_index = 999999;
    raised.max_slot_index = 999999;
    run = cardcsv::check_conversion(content, raised);
  }
  if (run.problem.empty()) {
    // Tiny capacities, so that every input also reaches the limits and their messages.
    cardcsv::RunOptions tiny;
    tiny.max_tag_index = 3;
    tiny.max_slot_index = 1;
    run = cardcsv::check_conversion(content, tiny);
  }
  if (!run.problem.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", run.problem.c_str());
    std::abort();
  }
  return 0;
}
