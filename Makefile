# The two commands of the README:
#   make run   installs what is missing, builds and starts Orvane on its sample project
#   make test  installs what is missing, builds and runs the whole test suite
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build bench clean

run: build
	./scripts/run.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DORVANE_BENCH=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

bench: build
	@echo "benchmarks are in $(BUILD_DIR)/bench"

clean:
	rm -rf $(BUILD_DIR)
