// A condition that ends the run. It travels back to the run as an exception, so the conversion can
// run inside a test or a fuzzer; only main ends the process.
#pragma once

#include <string>

namespace cardcsv {

enum class ExitStatus : int {
  Success = 0,  // a finished conversion, or help asked for
  Failure = 1,  // a fatal condition of the run
  Usage = 2,    // the command line gives nothing to run
};

struct FatalError {
  std::string message;  // one console line, without its line end
  ExitStatus status = ExitStatus::Failure;
};

// "Can't open input file: [cards.vcf]": a fixed text followed by a name between brackets.
inline FatalError file_error(const char* what, const std::string& name) {
  return FatalError{std::string(what) + ": [" + name + "]"};
}

}  // namespace cardcsv
