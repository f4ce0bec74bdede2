// scan_reference FILE: the in-run reference of make bench, what any two-pass converter must at
// least do: read(2) the file into 8 KiB, memchr each line end and each line's first ":", twice
// over, converting nothing and writing nothing. Prints the counts, so that nothing is skipped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct Counts {
  unsigned long lines = 0;
  unsigned long colons = 0;
};

bool scan(int fd, Counts& counts) {
  static char buffer[8192];
  bool colon_seen = false;  // in the line that runs on from the buffer before
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* line_end = lf != nullptr ? lf : end;
      if (!colon_seen && std::memchr(p, ':', static_cast<size_t>(line_end - p)) != nullptr) {
        ++counts.colons;
        colon_seen = true;
      }
      if (lf == nullptr) break;
      ++counts.lines;
      colon_seen = false;
      p = lf + 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Counts counts;
  for (int pass = 0; pass < 2; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || !scan(fd, counts)) {
      std::perror(argv[1]);
      return 1;
    }
  }
  std::printf("%lu lines, %lu with a colon\n", counts.lines, counts.colons);
  return 0;
}
