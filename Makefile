# The two commands of the README:
#   make run   installs what is missing, builds the program and what it needs
#              to run (the .xls reader and the files beside it), and starts
#              Orvane on its sample project, in a work folder of the build
#   make test  installs what is missing, builds and runs the whole test suite
# make test and make bench build everything, the benchmarks with it.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-asan
JOBS ?= $(shell nproc)
# CI sets WERROR=ON: a warning fails the build.
WERROR ?= OFF

.PHONY: run test test-sanitize deps configure build program bench clean

run: program
	./scripts/run.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own (CI runs both).
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DORVANE_SANITIZE=ON -DORVANE_WERROR=$(WERROR)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

deps:
	./scripts/install-deps.sh

# Configured once, and again only where its options differ: after that the
# build configures itself again when a CMakeLists.txt changes.
configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    ! grep -qx 'ORVANE_BENCH:BOOL=ON' $(BUILD_DIR)/CMakeCache.txt || \
	    ! grep -qx 'ORVANE_WERROR:BOOL=$(WERROR)' $(BUILD_DIR)/CMakeCache.txt; then \
	  echo cmake -S . -B $(BUILD_DIR) -G Ninja -DORVANE_BENCH=ON -DORVANE_WERROR=$(WERROR); \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DORVANE_BENCH=ON -DORVANE_WERROR=$(WERROR); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program alone: no test or benchmark is built before its window shows.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane orvane-xls-reader

bench: build
	@echo "benchmarks are in $(BUILD_DIR)/bench"

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
