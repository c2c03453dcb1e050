// Measures what each general context model earns: codes files in memory with
// all models and with each one switched off, and prints the coded sizes.
//
//   model_ablation [-LEVEL] file...
//       each file as its own stream: the size with all models, then the
//       change when the bitmap-row, word, record or sparse model is off
//   model_ablation [-LEVEL] --stream [--off none|bitmap|word|record|sparse|all] file...
//       all files as one continuous stream, as in an archive: the total size
//       and the time per MB; with every model on it also decodes the stream
//       and checks that the bytes come back
//   model_ablation [-LEVEL] --check file...
//       confirms that the switchable pipeline below codes exactly as the
//       main stream encoder when no model is switched off
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "model/primitives/secondary_estimator.h"
#include "coder/stream_coder.h"
#include "model/mixing_predictor.h"
#include "model/primitives/context_hash.h"

namespace korvanth {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The per-bit step of the main stream with a model set whose general models
// can be switched off. Must stay in step with BitPipeline; --check shows it.
class SwitchablePipeline {
 public:
  SwitchablePipeline(TableMemory& memory, std::uint8_t* history, int memoryUnit, ModelSwitches switches)
      : state_(memory, history, memoryUnit),
        orderZeroStage_(memory, 256),
        orderOneStage_(memory, 65536),
        orderTwoStage_(memory, 65536),
        orderThreeStage_(memory, 65536),
        predictor_(state_, switches) {}

  int probability() const { return probability_; }

  void advance(int bit) {
    CodingState& s = state_;
    s.recordBit(bit);
    const std::uint32_t c1 = s.back(1);
    const std::uint32_t c2 = s.back(2);
    const std::uint32_t c3 = s.back(3);
    const int pr = predictor_.predict();
    const int a = orderZeroStage_.refine(pr, s.partialByte, bit);
    const int p1 = (pr + 3 * a) >> 2;
    const int b1 = orderOneStage_.refine(p1, s.partialByte + 256 * static_cast<int>(c1), bit);
    const int b2 = orderTwoStage_.refine(p1, static_cast<int>((contextHash(c1, c2) & 0xFFFF) ^ s.partialByte), bit);
    const int b3 = orderThreeStage_.refine(p1, static_cast<int>((contextHash(c1, c2, c3) & 0xFFFF) ^ s.partialByte), bit);
    probability_ = (b1 + 2 * b2 + b3 + 2) >> 2;
  }

 private:
  CodingState state_;
  SecondaryEstimator orderZeroStage_;
  SecondaryEstimator orderOneStage_;
  SecondaryEstimator orderTwoStage_;
  SecondaryEstimator orderThreeStage_;
  MixingPredictor predictor_;
  int probability_ = 2048;
};

struct Variant {
  const char* name;
  ModelSwitches switches;
};

const Variant kVariants[] = {
    {"none", {}},
    {"bitmap", {.bitmapRow = false}},
    {"word", {.word = false}},
    {"record", {.record = false}},
    {"sparse", {.sparse = false}},
    {"all", {.bitmapRow = false, .word = false, .record = false, .sparse = false}},
};

Bytes encodeSwitchable(const std::vector<const Bytes*>& files, int level, ModelSwitches switches) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSink sink;
  ArithmeticEncoder coder(sink);
  SwitchablePipeline pipeline(memory, history, memoryUnitForLevel(level), switches);
  for (const Bytes* file : files) {
    for (std::uint8_t c : *file) {
      for (int i = 7; i >= 0; --i) {
        const int bit = (c >> i) & 1;
        coder.encode(bit, pipeline.probability());
        pipeline.advance(bit);
      }
    }
  }
  coder.flush();
  return sink.bytes();
}

Bytes encodeMain(const std::vector<const Bytes*>& files, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(level));
  for (const Bytes* file : files) {
    for (std::uint8_t c : *file) encoder.encodeByte(c);
  }
  encoder.flush();
  return sink.bytes();
}

bool decodesBack(const Bytes& packed, const std::vector<const Bytes*>& files, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSource source(packed);
  MainStreamDecoder decoder(source, memory, history, memoryUnitForLevel(level));
  bool same = true;
  for (const Bytes* file : files) {
    for (std::uint8_t c : *file) same &= decoder.decodeByte() == c;
  }
  return same;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Bytes readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", name);
    std::exit(1);
  }
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void reportPerFile(const std::vector<std::string>& names, const std::vector<Bytes>& files, int level) {
  std::printf("%-28s %9s %9s", "file", "size", "all on");
  for (std::size_t v = 1; v < std::size(kVariants); ++v) std::printf(" %14s", (std::string("-") + kVariants[v].name).c_str());
  std::printf("\n");
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<const Bytes*> one = {&files[f]};
    const auto all = static_cast<double>(encodeSwitchable(one, level, kVariants[0].switches).size());
    std::printf("%-28s %9zu %9.0f", names[f].c_str(), files[f].size(), all);
    for (std::size_t v = 1; v < std::size(kVariants); ++v) {
      const auto without = static_cast<double>(encodeSwitchable(one, level, kVariants[v].switches).size());
      // How much larger the file gets without the model: what the model earns.
      std::printf(" %7.0f %+5.1f%%", without, 100.0 * (without - all) / all);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

int reportStream(const std::vector<Bytes>& files, int level, const char* off) {
  std::vector<const Bytes*> all;
  double megabytes = 0;
  for (const Bytes& f : files) {
    all.push_back(&f);
    megabytes += static_cast<double>(f.size()) / 1e6;
  }
  const Variant* variant = nullptr;
  for (const Variant& v : kVariants) {
    if (std::strcmp(v.name, off) == 0) variant = &v;
  }
  if (variant == nullptr) {
    std::fprintf(stderr, "unknown model %s\n", off);
    return 1;
  }
  auto start = Clock::now();
  const bool allOn = variant == &kVariants[0];
  const Bytes packed = allOn ? encodeMain(all, level) : encodeSwitchable(all, level, variant->switches);
  const double packSeconds = secondsSince(start);
  std::printf("level %d, models off: %s: %.0f bytes -> %zu bytes, pack %.1f s (%.2f s/MB)", level, off,
              megabytes * 1e6, packed.size(), packSeconds, packSeconds / megabytes);
  if (allOn) {
    start = Clock::now();
    const bool same = decodesBack(packed, all, level);
    const double unpackSeconds = secondsSince(start);
    std::printf(", unpack %.1f s (%.2f s/MB), %s", unpackSeconds, unpackSeconds / megabytes,
                same ? "round trip ok" : "ROUND TRIP MISMATCH");
    if (!same) {
      std::printf("\n");
      return 1;
    }
  }
  std::printf("\n");
  return 0;
}

int check(const std::vector<std::string>& names, const std::vector<Bytes>& files, int level) {
  int failures = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<const Bytes*> one = {&files[f]};
    const bool same = encodeSwitchable(one, level, {}) == encodeMain(one, level);
    std::printf("%-28s %s\n", names[f].c_str(), same ? "same stream" : "STREAMS DIFFER");
    failures += same ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvanth

int main(int argc, char** argv) {
  using namespace korvanth;
  int level = 0;
  bool stream = false;
  bool checkOnly = false;
  const char* off = "none";
  std::vector<std::string> names;
  std::vector<Bytes> files;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--stream") {
      stream = true;
    } else if (arg == "--check") {
      checkOnly = true;
    } else if (arg == "--off" && a + 1 < argc) {
      off = argv[++a];
    } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
      level = arg[1] - '0';
    } else {
      names.push_back(arg.substr(arg.find_last_of('/') + 1));
      files.push_back(readFile(argv[a]));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: model_ablation [-LEVEL] [--stream [--off MODEL|all] | --check] file...\n");
    return 1;
  }
  if (checkOnly) return check(names, files, level);
  if (stream) return reportStream(files, level, off);
  reportPerFile(names, files, level);
  return 0;
}
