// Writers and readers in several threads at once share nothing: each run's
// archive is the one it makes alone, and its entries come back whole.
#include <gtest/gtest.h>

#include <thread>

#include "korvanth/korvanth.hpp"
#include "tests/driver/archive/library_support.h"

namespace korvanth::librarytest {
namespace {

struct Job {
  int level = 0;
  bool filter = false;
  std::vector<std::pair<std::string, Bytes>> entries;
};

struct Outcome {
  Result packed, unpacked;
  Bytes archive;
  std::vector<std::pair<std::string, Bytes>> extracted;
};

Outcome perform(const Job& run) {
  Outcome outcome;
  ArchiveWriter writer({.level = run.level, .executableFilter = run.filter, .dictionaryPath = shippedDictionary()});
  for (const auto& [name, bytes] : run.entries) {
    if (Result added = writer.add(name, bytes); !added) {
      outcome.packed = added;
      return outcome;
    }
  }
  MemorySink sink;
  outcome.packed = writer.finish(sink);
  if (!outcome.packed) return outcome;
  outcome.archive = std::move(sink.bytes());

  MemorySource source(outcome.archive);
  ArchiveReader reader(source, {shippedDictionary()});
  std::vector<std::unique_ptr<MemoryTarget>> targets;
  outcome.unpacked = reader.extract([&](const EntryInfo& entry) {
    targets.push_back(std::make_unique<MemoryTarget>());
    outcome.extracted.emplace_back(entry.name, Bytes());
    return EntryChoice::write(*targets.back());
  });
  for (std::size_t i = 0; i < targets.size(); ++i) outcome.extracted[i].second = std::move(targets[i]->bytes());
  std::sort(outcome.extracted.begin(), outcome.extracted.end());
  return outcome;
}

// ThreadSanitizer runs the coder some twenty times slower; smaller inputs
// take the same paths.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kScale = 8;
#else
constexpr std::size_t kScale = 1;
#endif

std::vector<Job> runs() {
  // About 100 KB per run (an eighth under ThreadSanitizer), text and binary
  // mixed, at levels 0 and 1.
  std::vector<Job> list(4);
  for (int i = 0; i < 4; ++i) {
    Job& run = list[static_cast<std::size_t>(i)];
    run.level = i % 2;
    run.filter = i == 3;
    const auto seed = static_cast<std::uint32_t>(100 + i);
    const std::size_t textSize = (60000 + 5000 * static_cast<std::size_t>(i)) / kScale;
    run.entries.emplace_back("text" + std::to_string(i), wordText(textSize, seed));
    run.entries.emplace_back("binary" + std::to_string(i), binaryBytes(30000 / kScale, seed));
    if (run.filter) run.entries.emplace_back("code", codeBytes(20000 / kScale, seed));
    std::sort(run.entries.begin(), run.entries.end());
  }
  return list;
}

TEST(Threads, FourRunsAtOnceMakeTheArchivesOfFourRunsInTurn) {
  const std::vector<Job> list = runs();
  std::vector<Outcome> alone;
  for (const Job& run : list) alone.push_back(perform(run));

  std::vector<Outcome> together(list.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < list.size(); ++i) {
    threads.emplace_back([&, i] { together[i] = perform(list[i]); });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    ASSERT_TRUE(alone[i].packed) << alone[i].packed.message();
    ASSERT_TRUE(together[i].packed) << together[i].packed.message();
    EXPECT_TRUE(alone[i].unpacked) << alone[i].unpacked.message();
    EXPECT_TRUE(together[i].unpacked) << together[i].unpacked.message();
    EXPECT_EQ(together[i].archive, alone[i].archive);
    EXPECT_EQ(together[i].extracted, list[i].entries);
    EXPECT_EQ(alone[i].extracted, list[i].entries);
  }
  // Different inputs make different archives: the comparison above means something.
  EXPECT_NE(alone[0].archive, alone[1].archive);
}

}  // namespace
}  // namespace korvanth::librarytest
