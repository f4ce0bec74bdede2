# Thin wrapper over CMake: every target configures what it needs, so each works on a fresh clone.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
BUILD := build
# One build tree serves the program, the tests, the install and the package, with warnings as
# errors in all of them, so that each object is built once however the targets follow each other.
# Every target that configures it states each option, so that none stays switched on in the cache
# for the next target; the benchmark binaries are built only under `make bench`.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCARDCSV_WERROR=ON

.PHONY: all program demo test test-sanitize test-threads test-install fuzz bench install package \
  format clean

all:
	$(CONFIGURE) -DCARDCSV_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: what the demo and the install need.
program:
	$(CONFIGURE) -DCARDCSV_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target cardcsv

demo: program
	./$(BUILD)/cardcsv -i examples/contacts.vcf -o $(BUILD)/contacts.csv
	@echo "--- $(BUILD)/contacts.csv:"
	@cat $(BUILD)/contacts.csv

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DCARDCSV_WERROR=ON \
	  -DCARDCSV_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The suite under ThreadSanitizer, for the threads that share out the passes.
test-threads:
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DCARDCSV_WERROR=ON \
	  -DCARDCSV_TSAN=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=Release -DCARDCSV_FUZZ=ON -DCARDCSV_TESTS=OFF \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_conversion
	./fuzz/run $(BUILD)-fuzz/fuzz/fuzz_conversion $(FUZZ_SECONDS)

bench:
	$(CONFIGURE) -DCARDCSV_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	./bench/run $(BUILD)

install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: program
	cd $(BUILD) && cpack -G DEB

# Installs into a scratch prefix and builds the Debian package, then converts the example with
# each installed binary.
test-install: program
	./tests/install_test.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-fuzz
