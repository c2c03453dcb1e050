// Runs the executable filter forward and back in memory over the files named
// on the command line and checks that each comes back exactly. Prints, per
// file, the size, the chosen mode, the number of listed exceptions and the
// times of both directions. A file whose converted form had to be replaced
// by mode 0 because it did not restore exactly is marked "FALLBACK": that
// guard should never be needed. Exit code 1 when any file differs or falls back.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/filter/executable_filter.h"
#include "driver/filter/executable_filter_form.h"

namespace {

bool readFile(const char* name, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Exception count of a form, 0 when its mode carries no list.
unsigned listedExceptions(const std::vector<std::uint8_t>& form) {
  if (form.size() < 3 || form[0] == 0 || form[0] % 2 != 0) return 0;
  return form[1] | (form[2] << 8);
}

// True when the filter chose to convert, could write the list, and yet
// stored the file unconverted: its own check found the form not invertible.
bool fellBack(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& form) {
  using namespace korvanth::exe;
  if (form.empty() || form[0] != kUnfilteredMode || scannedPositions(file.size()) == 0) return false;
  const ExecutableAnalysis analysis(file);
  const auto settings = analysis.choose();
  return settings && encodeFilteredForm(file, *settings, analysis.exceptions(settings->width)).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: %s files...\n", argv[0]);
    return 2;
  }
  int failures = 0;
  int unreadable = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::uint8_t> file;
    if (!readFile(argv[i], file)) {
      std::printf("%-40s cannot read\n", argv[i]);
      ++unreadable;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto form = korvanth::filterExecutable(file);
    const double forward = secondsSince(start);
    const auto back = std::chrono::steady_clock::now();
    const auto restored = korvanth::unfilterExecutable(form);
    const double inverse = secondsSince(back);
    const bool same = restored == file;
    const bool fallback = fellBack(file, form);
    if (!same || fallback) ++failures;
    std::printf("%-40s %10zu mode %2d exceptions %5u forward %.3f s inverse %.3f s %s\n", argv[i], file.size(),
                form.empty() ? -1 : form[0], listedExceptions(form), forward, inverse, !same ? "DIFFERS" : fallback ? "FALLBACK" : "ok");
  }
  std::printf("%d files, %d differ or fall back, %d unreadable\n", argc - 1, failures, unreadable);
  return failures == 0 && unreadable == 0 ? 0 : 1;
}
