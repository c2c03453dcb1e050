// A table of damaged archives, each extracted in memory through the library:
// every one must end with a failure, and no entry may be committed under its
// real name with other bytes than were packed. Each case also names the
// check that must catch it, so that a check that stops working shows even
// when a later one still catches the damage.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/driver/damage_harness.h"

namespace korvanth::damage {
namespace {

struct Sample {
  std::vector<Original> files;
  Bytes archive;
};

Sample packedAtLevelZero(std::vector<Original> files, bool executableFilter) {
  Sample s;
  s.files = std::move(files);
  s.archive = pack(s.files, 0, executableFilter);
  return s;
}

// A text and a binary file at -0, and x86-like code at -0e.
const Sample& mixedSample() {
  static const Sample sample =
      packedAtLevelZero({{"notes.txt", textFile(6000)}, {"table.bin", binaryFile(2500, 7)}}, false);
  return sample;
}

const Sample& codeSample() {
  static const Sample sample = packedAtLevelZero({{"routines.bin", codeFile(4000)}}, true);
  return sample;
}

// Small enough to cut at every offset.
const Sample& smallSample() {
  static const Sample sample = packedAtLevelZero({{"a.txt", textFile(1400)}, {"b.bin", binaryFile(1000, 9)}}, false);
  return sample;
}

std::size_t find(const Bytes& archive, const std::string& part, std::size_t from = 0) {
  const std::size_t at = std::string(archive.begin(), archive.end()).find(part, from);
  if (at == std::string::npos) throw std::logic_error("not in the archive: " + part);
  return at;
}

// Another digit or hex digit in place of `c`.
std::uint8_t otherDigit(std::uint8_t c) {
  if (c == '9') return '0';
  if (c == 'f') return '0';
  return static_cast<std::uint8_t>(c + 1);
}

// The first 16 hex digits of the check field that follow the `index`-th comma
// (0: the first file digest; the last value is the dictionary's).
std::size_t digestOffset(const Bytes& archive, std::size_t index) {
  std::size_t at = layoutOf(archive).checksField + 2;
  for (std::size_t i = 0; i < index; ++i) at = find(archive, ",", at) + 1;
  return at;
}

std::size_t dictionaryDigestOffset(const Bytes& archive) {
  return layoutOf(archive).firstLineEnd - 16;
}

using Mutation = std::function<void(Bytes&)>;

Mutation flip(std::function<std::size_t(const Bytes&)> where, std::uint8_t mask) {
  return [where, mask](Bytes& a) { a[where(a)] ^= mask; };
}

Mutation digit(std::function<std::size_t(const Bytes&)> where) {
  return [where](Bytes& a) { a[where(a)] = otherDigit(a[where(a)]); };
}

struct Case {
  std::string name;
  const Sample& (*sample)();
  Mutation damage;
  Caught expected;
  std::string dictionary = {};  // empty: the test dictionary
};

// The digest the reordered dictionary gives, read from an archive made with it.
std::string reorderedDictionaryDigest() {
  Options options;
  options.dictionaryPath = (dictionaryFolder() / "reordered.dic").string();
  ArchiveWriter writer(options);
  const Bytes text = textFile(500);
  writer.add("t", text);
  MemorySink sink;
  writer.finish(sink);
  const Bytes& a = sink.bytes();
  const std::size_t at = dictionaryDigestOffset(a);
  return std::string(a.begin() + static_cast<std::ptrdiff_t>(at), a.begin() + static_cast<std::ptrdiff_t>(at + 16));
}

std::vector<Case> damageCases() {
  const auto at = [](std::function<std::size_t(const Bytes&)> f) { return f; };
  const auto middle = [](const Bytes& a) { const Layout l = layoutOf(a); return (l.headerEnd + l.streamEnd) / 2; };
  const std::string reordered = (dictionaryFolder() / "reordered.dic").string();
  return {
      // The header.
      {"size digit", mixedSample, digit(at([](const Bytes& a) { return find(a, "\r\n6000\t") + 3; })), Caught::Decoder},
      {"last size digit", mixedSample, digit(at([](const Bytes& a) { return find(a, "\r\n2500\t") + 5; })), Caught::Digest},
      {"level digit", mixedSample, digit(at([](const Bytes& a) { return find(a, " -0") + 2; })), Caught::Digest},
      {"level digit of code", codeSample, digit(at([](const Bytes& a) { return find(a, " -0e") + 2; })), Caught::Decoder},
      {"filter flag dropped", codeSample, flip(at([](const Bytes& a) { return find(a, " -0e") + 3; }), 'e' ^ ' '), Caught::Digest},
      {"filter flag added", mixedSample, flip(at([](const Bytes& a) { return find(a, " -0 ") + 3; }), 'e' ^ ' '), Caught::Header},
      {"first file digest digit", mixedSample, digit(at([](const Bytes& a) { return digestOffset(a, 0) + 7; })), Caught::Digest},
      {"second file digest digit", mixedSample, digit(at([](const Bytes& a) { return digestOffset(a, 1) + 15; })), Caught::Digest},
      {"code digest digit", codeSample, digit(at([](const Bytes& a) { return digestOffset(a, 0); })), Caught::Digest},
      {"dictionary digest digit", mixedSample, digit(at(dictionaryDigestOffset)), Caught::Dictionary},
      {"dictionary digest of no dictionary", codeSample, digit(at(dictionaryDigestOffset)), Caught::Dictionary},
      {"digest digit made upper case", mixedSample, [](Bytes& a) {
         std::size_t i = digestOffset(a, 0);
         while (a[i] < 'a') ++i;
         a[i] ^= 0x20;
       }, Caught::Header},
      {"digest comma", mixedSample, flip(at([](const Bytes& a) { return digestOffset(a, 1) - 1; }), ',' ^ '0'), Caught::Header},
      {"line end of the first line", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).firstLineEnd; }), '\r' ^ '5'), Caught::Header},
      {"end of text", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).headerEnd - 1; }), 0x1A ^ 'A'), Caught::Header},
      // The coded stream.
      {"first stream byte", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).headerEnd; }), 0x01), Caught::Transform},
      {"first stream byte of code", codeSample, flip(at([](const Bytes& a) { return layoutOf(a).headerEnd; }), 0x80), Caught::Decoder},
      {"middle stream byte", mixedSample, flip(at(middle), 0x10), Caught::Digest},
      {"middle stream byte of code", codeSample, flip(at(middle), 0x10), Caught::Digest},
      {"last stream byte", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).streamEnd - 1; }), 0x80), Caught::Digest},
      {"last stream byte of code", codeSample, flip(at([](const Bytes& a) { return layoutOf(a).streamEnd - 1; }), 0x01), Caught::Decoder},
      // The trailer.
      {"side stream byte", mixedSample, flip(at([](const Bytes& a) { const Layout l = layoutOf(a); return l.streamEnd + l.sideLength / 2; }), 0x04), Caught::Transform},
      {"side length low byte", mixedSample, flip(at([](const Bytes& a) { return a.size() - 4; }), 0x01), Caught::Transform},
      {"side length high byte", mixedSample, flip(at([](const Bytes& a) { return a.size() - 1; }), 0x80), Caught::Transform},
      {"side length of code", codeSample, flip(at([](const Bytes& a) { return a.size() - 4; }), 0x02), Caught::Header},
      {"the last stream byte removed", mixedSample, [](Bytes& a) {
         a.erase(a.begin() + static_cast<std::ptrdiff_t>(layoutOf(a).streamEnd) - 1);
       }, Caught::Digest},
      // The dictionary.
      {"reordered dictionary", mixedSample, [](Bytes&) {}, Caught::Dictionary, reordered},
      {"reordered dictionary with its digest written in", mixedSample, [](Bytes& a) {
         const std::string digest = reorderedDictionaryDigest();
         std::copy(digest.begin(), digest.end(), a.begin() + static_cast<std::ptrdiff_t>(dictionaryDigestOffset(a)));
       }, Caught::Transform, reordered},
      // A doctored digest: valid hex, wrong value.
      {"file digest replaced", mixedSample, [](Bytes& a) {
         const std::string wrong = "0123456789abcdef";
         std::copy(wrong.begin(), wrong.end(), a.begin() + static_cast<std::ptrdiff_t>(digestOffset(a, 0)));
       }, Caught::Digest},
      {"file digests swapped", mixedSample, [](Bytes& a) {
         const std::size_t first = digestOffset(a, 0), second = digestOffset(a, 1);
         std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(first), a.begin() + static_cast<std::ptrdiff_t>(first + 16),
                          a.begin() + static_cast<std::ptrdiff_t>(second));
       }, Caught::Digest},
  };
}

// Damage the checks do not see today. A name is not covered by any digest,
// so a changed name byte extracts the right bytes under another name; the
// check mark changed to another letter makes the archive one without checks;
// a length field that says "no side stream" in another way than 0 is taken
// as 0; and the bits after the coder's last one, and a byte or two after the
// stream, are read by no check (the end check allows a range of offsets). Each extracts the right bytes (see KnownGapsCommitNothingWrong) but
// ends as a success.
std::vector<Case> gapCases() {
  const auto at = [](std::function<std::size_t(const Bytes&)> f) { return f; };
  return {
      {"name byte", mixedSample, flip(at([](const Bytes& a) { return find(a, "notes.txt"); }), 0x20), Caught::Header},
      {"check mark", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).checksField + 1; }), 'k' ^ 'j'), Caught::Header},
      {"empty side length high byte", codeSample, flip(at([](const Bytes& a) { return a.size() - 1; }), 0x80), Caught::Header},
      {"low bit of the last stream byte", mixedSample, flip(at([](const Bytes& a) { return layoutOf(a).streamEnd - 1; }), 0x01), Caught::StreamEnd},
      {"a byte inserted after the stream", mixedSample, [](Bytes& a) {
         a.insert(a.begin() + static_cast<std::ptrdiff_t>(layoutOf(a).streamEnd), 0x5A);
       }, Caught::StreamEnd},
      {"a byte inserted after the code stream", codeSample, [](Bytes& a) {
         a.insert(a.begin() + static_cast<std::ptrdiff_t>(layoutOf(a).streamEnd), 0x5A);
       }, Caught::StreamEnd},
  };
}

void report(const char* title, const std::map<Caught, int>& tally, int cases) {
  std::string figures;
  for (const auto& [caught, count] : tally) figures += std::string(caughtName(caught)) + " " + std::to_string(count) + ", ";
  std::printf("%s: %d cases, %s\n", title, cases, figures.c_str());
}

TEST(DamageTable, KnownGapsCommitNothingWrong) {
  for (const Case& c : gapCases()) {
    SCOPED_TRACE(c.name);
    Bytes damaged = c.sample().archive;
    c.damage(damaged);
    const Extraction got = extract(damaged);
    EXPECT_EQ(ruleBroken(got, c.sample().files).find("committed"), std::string::npos) << got.result.message();
  }
}

TEST(DamageTable, DISABLED_KnownGapsFailToo) {
  for (const Case& c : gapCases()) {
    SCOPED_TRACE(c.name);
    Bytes damaged = c.sample().archive;
    c.damage(damaged);
    EXPECT_EQ(ruleBroken(extract(damaged), c.sample().files), "");
  }
}

TEST(DamageTable, EveryCaseFailsAndCommitsNothingWrong) {
  // The trailer cases need a side stream, the filter cases a filtered file.
  ASSERT_GT(layoutOf(mixedSample().archive).sideLength, 0u);
  std::map<Caught, int> tally;
  int cases = 0;
  for (const Case& c : damageCases()) {
    SCOPED_TRACE(c.name);
    const Sample& sample = c.sample();
    Bytes damaged = sample.archive;
    c.damage(damaged);
    const Extraction got = c.dictionary.empty() ? extract(damaged) : extract(damaged, c.dictionary);
    ++cases;
    const Caught caught = caughtBy(got.result);
    ++tally[caught];
    EXPECT_EQ(ruleBroken(got, sample.files), "") << got.result.message();
    EXPECT_EQ(caughtName(caught), std::string(caughtName(c.expected))) << got.result.message();
  }
  report("damage table", tally, cases);
}

}  // namespace
}  // namespace korvanth::damage
