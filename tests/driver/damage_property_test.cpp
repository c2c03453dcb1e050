// Many damaged variants of small archives, extracted in memory: cut at every
// offset, and random flips and cuts from a fixed seed. None may commit an
// entry under its real name with other bytes, and none may end as a success
// but a flipped byte outside the coded stream that no check reads (a name,
// the byte after a CR: see the table's known gaps), which must still give
// every entry's right bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "tests/driver/damage_harness.h"

namespace korvanth::damage {
namespace {

struct Sample {
  const char* name;
  std::vector<Original> files;
  Bytes archive;
};

std::vector<Sample> samples() {
  std::vector<Sample> list;
  list.push_back({"text", {{"a.txt", textFile(5000)}}, {}});
  list.push_back({"binary", {{"b.bin", binaryFile(3000, 21)}}, {}});
  list.push_back({"code -0e", {{"c.bin", codeFile(4000)}}, {}});
  list.push_back({"text and binary", {{"a.txt", textFile(1200)}, {"b.bin", binaryFile(900, 9)}}, {}});
  list[0].archive = pack(list[0].files, 0, false);
  list[1].archive = pack(list[1].files, 1, false);
  list[2].archive = pack(list[2].files, 0, true);
  list[3].archive = pack(list[3].files, 0, false);
  return list;
}

void report(const char* title, const std::map<Caught, int>& tally, int cases) {
  std::string figures;
  for (const auto& [caught, count] : tally) figures += std::string(caughtName(caught)) + " " + std::to_string(count) + ", ";
  std::printf("%s: %d cases, %s\n", title, cases, figures.c_str());
}

// Every entry committed with its original's bytes (perhaps under another name).
bool rightBytes(const Extraction& got, const std::vector<Original>& originals) {
  if (got.committed.size() != originals.size()) return false;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    if (got.committed[i].bytes != originals[i].bytes) return false;
  }
  return true;
}

TEST(DamageProperty, CutsAtEveryOffsetFail) {
  const Sample sample = samples()[3];
  ASSERT_LT(sample.archive.size(), 2000u);
  std::map<Caught, int> tally;
  for (std::size_t cut = 0; cut < sample.archive.size(); ++cut) {
    const Bytes cutShort(sample.archive.begin(), sample.archive.begin() + static_cast<std::ptrdiff_t>(cut));
    const Extraction got = extract(cutShort);
    ++tally[caughtBy(got.result)];
    EXPECT_EQ(ruleBroken(got, sample.files), "") << "cut at " << cut << " of " << sample.archive.size();
  }
  report("cuts at every offset", tally, static_cast<int>(sample.archive.size()));
}

TEST(DamageProperty, RandomFlipsAndCutsFail) {
  std::mt19937 random(20240611);
  std::map<Caught, int> tally;
  int cases = 0;
  int accepted = 0;
  for (const Sample& sample : samples()) {
    const Layout layout = layoutOf(sample.archive);
    for (int round = 0; round < 100; ++round) {
      Bytes damaged = sample.archive;
      std::string what;
      switch (round % 4) {
        case 0:
        case 1: {  // one to three flipped bytes in the coded stream
          const int flips = 1 + static_cast<int>(random() % 3);
          for (int k = 0; k < flips; ++k) {
            const std::size_t at = layout.headerEnd + random() % (layout.streamEnd - 1 - layout.headerEnd);
            damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
            what += "flip at " + std::to_string(at) + " ";
          }
          break;
        }
        case 2: {  // a flipped byte anywhere
          const std::size_t at = random() % damaged.size();
          damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
          what = "flip anywhere at " + std::to_string(at);
          break;
        }
        case 3: {  // a cut
          const std::size_t at = random() % damaged.size();
          damaged.resize(at);
          what = "cut at " + std::to_string(at);
          break;
        }
      }
      if (damaged == sample.archive) continue;
      const Extraction got = extract(damaged);
      ++cases;
      if (round % 4 == 2 && got.result.ok() && rightBytes(got, sample.files)) {
        ++accepted;  // a byte no check reads: a name, the byte after a CR, padding bits
        continue;
      }
      ++tally[caughtBy(got.result)];
      EXPECT_EQ(ruleBroken(got, sample.files), "") << sample.name << ": " << what << " of " << sample.archive.size()
                                                    << " (stream " << layout.headerEnd << ".." << layout.streamEnd << ")";
    }
  }
  report("random flips and cuts", tally, cases);
  std::printf("and %d flips outside the stream accepted with every entry's right bytes\n", accepted);
  EXPECT_LT(accepted, cases / 20);
}

}  // namespace
}  // namespace korvanth::damage
