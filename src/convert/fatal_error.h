// A condition that ends the run. It travels back to the run as an exception, so the conversion can
// run inside a test or a fuzzer; only main ends the process.
#pragma once

#include <string>
#include <utility>

namespace cardcsv {

enum class ExitStatus : int {
  Success = 0,  // a finished conversion, or help asked for
  Failure = 1,  // a fatal condition of the run
  Usage = 2,    // the command line gives nothing to run
};

// What ended the run, so that the run can tell a person more about it without reading the
// message: a capacity the input needs more of, a file that could not be read or written, or a
// command line that asks for something the input cannot give.
enum class FailureKind {
  KeyCapacity,    // more distinct keys than --max-tags allows
  ValueCapacity,  // more distinct values of one key in one card than --max-values allows
  Input,          // an input that cannot be opened, read, converted, or that changed meanwhile
  Output,         // an output that cannot be created or written, or that is the input
  Usage,          // a value of the command line the input has no use for
};

struct FatalError {
  FatalError(FailureKind failure, std::string text)
      : message(std::move(text)),
        status(failure == FailureKind::Usage ? ExitStatus::Usage : ExitStatus::Failure),
        kind(failure) {}

  std::string message;  // one console line, without its line end
  ExitStatus status;
  FailureKind kind;
};

// "Can't open input file: [cards.vcf]": a fixed text followed by a name between brackets.
inline FatalError file_error(FailureKind kind, const char* what, const std::string& name) {
  return FatalError(kind, std::string(what) + ": [" + name + "]");
}

inline FatalError input_error(const char* what, const std::string& name) {
  return file_error(FailureKind::Input, what, name);
}

inline FatalError output_error(const char* what, const std::string& name) {
  return file_error(FailureKind::Output, what, name);
}

}  // namespace cardcsv
