# Convenience wrapper around CMake. `make demo` and `make test` are the two
# commands of the quick start; `make check-corpus` is the long round trip of
# the benchmark corpus (not part of CI).

BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= 4
CORPUS  ?= ../shared/corpus
PROGRAM := $(abspath $(BUILD))/korvanth
SAMPLE  := data/sample
DEMO    := demo-out
MAKEFLAGS += --no-print-directory

.PHONY: all build test demo install uninstall check-corpus clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

# Packs the sample folder into one archive (names read from standard input),
# unpacks it into a fresh folder and compares every file with cmp.
demo: build
	rm -rf $(DEMO)
	mkdir -p $(DEMO)/unpacked
	cd $(SAMPLE) && find . -type f | sed 's|^\./||' | sort | "$(PROGRAM)" -4 ../../$(DEMO)/sample.kv
	cd $(DEMO)/unpacked && "$(PROGRAM)" ../sample.kv
	@cd $(SAMPLE) && for f in $$(find . -type f | sed 's|^\./||' | sort); do \
	  cmp "$$f" "../../$(DEMO)/unpacked/$$f" || exit 1; \
	  printf 'identical: %s\n' "$$f"; \
	done
	@printf 'demo: %s bytes of sample in a %s-byte archive, every file identical\n' \
	  "$$(cat $$(find $(SAMPLE) -type f) | wc -c)" "$$(wc -c < $(DEMO)/sample.kv)"

# The library looks for its dictionary under the prefix it was configured
# for, so the prefix is set before building; only one file is rebuilt when
# it changes. The program and the shared library are installed stripped.
install: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX="$(abspath $(PREFIX))" >/dev/null
	cmake --build $(BUILD) -j$(JOBS)
	cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))" --strip

# Removes what the last `make install` from this build listed in
# $(BUILD)/install_manifest.txt.
uninstall:
	cmake -DMANIFEST="$(abspath $(BUILD))/install_manifest.txt" -P cmake/uninstall.cmake

# Every corpus file in an archive of its own, then all of them in one
# archive, at -0 and -4: sizes, times, peak memory, and cmp of every file.
check-corpus: build
	@set -eu; \
	corpus="$$(cd "$(CORPUS)" && pwd)"; work="$$(mktemp -d)"; trap 'rm -rf "$$work"' EXIT; \
	now() { date +%s.%N; }; \
	add() { awk -v a="$$1" -v b="$$2" 'BEGIN { printf "%.2f", a + b }'; }; \
	measure() { /usr/bin/time -f '%M' -o "$$work/peak" "$$@" > "$$work/log" 2>&1 || { cat "$$work/log"; exit 1; }; }; \
	for level in 0 4; do \
	  total=0; ctime=0; xtime=0; peak=0; \
	  printf '\n-%s, one archive per file\n%-20s %10s %10s %8s %8s\n' $$level file size archive pack-s unpack-s; \
	  for path in "$$corpus"/*; do \
	    name="$$(basename "$$path")"; dir="$$work/$$level-$$name"; mkdir -p "$$dir/out"; \
	    cp "$$path" "$$dir/$$name"; \
	    t0=$$(now); (cd "$$dir" && measure "$(PROGRAM)" -$$level a.kv "$$name"); t1=$$(now); \
	    p=$$(cat "$$work/peak"); [ $$p -gt $$peak ] && peak=$$p; \
	    (cd "$$dir/out" && measure "$(PROGRAM)" ../a.kv); t2=$$(now); \
	    p=$$(cat "$$work/peak"); [ $$p -gt $$peak ] && peak=$$p; \
	    cmp "$$path" "$$dir/out/$$name"; \
	    size=$$(wc -c < "$$dir/a.kv"); total=$$((total + size)); \
	    ct=$$(add $$t1 -$$t0); xt=$$(add $$t2 -$$t1); \
	    ctime=$$(add $$ctime $$ct); xtime=$$(add $$xtime $$xt); \
	    printf '%-20s %10s %10s %8.2f %8.2f\n' "$$name" $$(wc -c < "$$path") $$size $$ct $$xt; \
	    rm -rf "$$dir"; \
	  done; \
	  printf '%-20s %10s %10s %8.2f %8.2f  peak %s KB\n' total "$$(cat "$$corpus"/* | wc -c)" $$total $$ctime $$xtime $$peak; \
	  dir="$$work/$$level-all"; mkdir -p "$$dir/out"; \
	  t0=$$(now); (cd "$$corpus" && measure "$(PROGRAM)" -$$level "$$dir/all.kv" *); t1=$$(now); cpeak=$$(cat "$$work/peak"); \
	  (cd "$$dir/out" && measure "$(PROGRAM)" ../all.kv); t2=$$(now); xpeak=$$(cat "$$work/peak"); \
	  for path in "$$corpus"/*; do cmp "$$path" "$$dir/out/$$(basename "$$path")"; done; \
	  printf -- '-%s, all in one archive: %s bytes, pack %.2f s (peak %s KB), unpack %.2f s (peak %s KB), all identical\n' \
	    $$level $$(wc -c < "$$dir/all.kv") $$(add $$t1 -$$t0) $$cpeak $$(add $$t2 -$$t1) $$xpeak; \
	  rm -rf "$$dir"; \
	done

clean:
	rm -rf $(BUILD) $(DEMO)
