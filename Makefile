# Wraps CMake: `make run` builds and starts the program on a demo license file, `make test` builds
# and runs every test.
BUILD ?= build
PREFIX ?= $(HOME)/.local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test test-hardened fuzz run demo install package clean

deps:
	bash scripts/deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j$(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
HARDENED_BUILD ?= build-hardened
test-hardened: deps
	cmake -S . -B $(HARDENED_BUILD) -DQUILLMARK_SANITIZE=ON -DQUILLMARK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(HARDENED_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(HARDENED_BUILD) --output-on-failure --timeout 900 -j$(JOBS)

# The license file fuzzer for a bounded time (clang and libFuzzer only).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The demo license file opens with the password "tulipcab"; it is made once and then kept.
demo: build
	@test -f $(BUILD)/demo.lf || VESTLOCK=$(BUILD)/bin/vestlock bash scripts/make-demo $(BUILD)/demo.lf

# The window starts opening the demo license file: its password is the one the password prompt
# offers unless the setting DefaultPassword says otherwise, so Return shows the filled tree.
# Quillmark always ends with exit status 1 when its window closes; only other statuses are failures.
run: build demo
	@echo 'Demo license file: $(BUILD)/demo.lf (password "tulipcab")'
	@if [ -x $(BUILD)/bin/quillmark ]; then \
		$(BUILD)/bin/quillmark -- $(BUILD)/demo.lf; status=$$?; [ $$status -le 1 ]; \
	else \
		printf '%s\n' tulipcab | $(BUILD)/bin/vestlock show $(BUILD)/demo.lf --password-stdin; \
	fi

# The program, libvestlock, the vestlock tool, the header, vestlock.pc, a desktop entry and the
# icon, under PREFIX (per-user by default). The program gets a folder of its own,
# <prefix>/lib/quillmark, where it keeps its template file when it can write there;
# <prefix>/bin/quillmark links to it.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages (debian/, dpkg-buildpackage from a copy of the tree), in $(BUILD)/packages.
package: deps
	JOBS=$(JOBS) python3 packaging/build-packages $(BUILD)/packages

# docs/main-window.png, docs/auth-computers.png and docs/new-license.png, taken on a private Xvfb display.
.PHONY: screenshots
screenshots: build
	python3 scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD)
