// libFuzzer target: the whole conversion, both passes, on the fuzzer's bytes as the input file,
// in both reading modes: lines as they stand, and decoded as a vCard reader reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion_check.h"

namespace {

// The default capacities, then raised ones where the input passes them, then tiny ones, so that
// every input also reaches the limits and their messages.
cardcsv::CheckedRun check_mode(const std::string& content, bool decode) {
  cardcsv::RunOptions options;
  options.decode = decode;
  cardcsv::CheckedRun run = cardcsv::check_conversion(content, options, 1);
  if (run.problem.empty() && run.status == cardcsv::ExitStatus::Failure) {
    cardcsv::RunOptions raised = options;
    raised.max_tag_index = 999999;
    raised.max_slot_index = 999999;
    run = cardcsv::check_conversion(content, raised, 1);
  }
  if (run.problem.empty()) {
    cardcsv::RunOptions tiny = options;
    tiny.max_tag_index = 3;
    tiny.max_slot_index = 1;
    run = cardcsv::check_conversion(content, tiny, 1);
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  for (const bool decode : {false, true}) {
    const cardcsv::CheckedRun run = check_mode(content, decode);
    if (!run.problem.empty()) {
      std::fprintf(stderr, "invariant broken%s: %s\n", decode ? " (decode)" : "",
                   run.problem.c_str());
      std::abort();
    }
  }
  return 0;
}
