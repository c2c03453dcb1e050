// Damaged archives through the real program: a representative subset of the
// damage table. Each run must end with exit code 1 (2 for the text transform's messages) and leave in its folder
// only files equal to their originals, and no hidden temporary.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/driver/damage_harness.h"
#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

// Packs two files with the real program before each test and keeps the good archive in good_, from
// which the damaged copies are made. Each test gets its own fixture, so the numbering of the
// output folders starts again at out1.
class DamagedProgramRun : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    originals_ = {{"notes.txt", damage::textFile(6000)}, {"table.bin", damage::binaryFile(2500, 7)}};
    for (const auto& [name, bytes] : originals_) writeBytes(path(name), bytes);
    compress("good.kv", {"notes.txt", "table.bin"}, {"-0"});
    good_ = readBytes(path("good.kv"));
  }
  // Extracts `archive` in a fresh folder with `program` (empty: the usual
  // copy) and checks the rule; returns the run.
  ProgramRun extractDamaged(const std::string& what, const Bytes& archive, const fs::path& program = {}) {
    SCOPED_TRACE(what);
    // Tests look into these folders by number, so the order of their calls matters.
    const fs::path into = path("out" + std::to_string(++runs_));
    fs::create_directory(into);
    // Lies beside the output folder, not in it, so the listing below sees only what the run left.
    // Each run overwrites the last one's archive.
    writeBytes(path("bad.kv"), archive);
    ProgramCall call;
    call.arguments = {"../bad.kv"};
    call.folder = into;
    call.program = program;
    const ProgramRun r = runProgram(call);
    EXPECT_FALSE(r.crashed) << r.output;
    EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2) << r.output;  // 2: the text transform's own messages
    for (const auto& entry : fs::directory_iterator(into)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << "temporary left: " << name;
      // contains() must come first: operator[] would add an empty entry for an unknown name. A
      // missing original is no failure here, only a wrong or foreign file is.
      EXPECT_TRUE(originals_.contains(name) && readBytes(entry.path()) == originals_[name])
          << name << " is no original\n" << r.output;
    }
    return r;
  }
  std::map<std::string, Bytes> originals_;
  Bytes good_;
  int runs_ = 0;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(DamagedProgramRun, RepresentativeDamageFailsAndLeavesNoWrongFile) {
  const damage::Layout l = damage::layoutOf(good_);
  // Works on a copy, so each case carries just its own damage.
  const auto flipped = [&](std::size_t at, std::uint8_t mask) { Bytes b = good_; b[at] ^= mask; return b; };
  const auto cut = [&](std::size_t at) { return Bytes(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(at)); };
  // Five past the CR is the last digit of 2500; flipping its low bit makes the size 2501, one byte
  // more than was packed.
  const std::size_t sizeDigit = std::string(good_.begin(), good_.end()).find("\r\n2500\t") + 5;
  Bytes otherDigest = good_;
  // From the "-k", 2 skips the mark, 17 the sixteen digits and the comma of the first digest, and
  // 3 leads to the fourth digit of the second.
  otherDigest[l.checksField + 2 + 17 + 3] ^= 0x01;  // a digit of table.bin's digest ('0'..'9' stay digits, 'a'..'f' letters)
  const ProgramRun size = extractDamaged("size digit", flipped(sizeDigit, 0x01));
  EXPECT_TRUE(contains(size.output, "damaged")) << size.output;
  const ProgramRun digest = extractDamaged("digest digit", otherDigest);
  EXPECT_TRUE(contains(digest.output, "table.bin: damaged (checksum mismatch)\n")) << digest.output;
  EXPECT_TRUE(contains(digest.output, "1 file(s) damaged and removed\n")) << digest.output;
  // The digest case is the second call, hence out2; a call put in before it would shift the
  // number.
  EXPECT_TRUE(fs::exists(path("out2/notes.txt")));  // the others go on
  // The dictionary's digest is the last value of the first line, so the byte before the CR is its
  // last digit.
  const ProgramRun dictionary = extractDamaged("dictionary digest", flipped(l.firstLineEnd - 1, 0x01));
  EXPECT_TRUE(contains(dictionary.output, "was made with another dictionary than")) << dictionary.output;
  extractDamaged("level digit", flipped(std::string(good_.begin(), good_.end()).find(" -0") + 2, 0x01));
  extractDamaged("first stream byte", flipped(l.headerEnd, 0x01));
  extractDamaged("middle stream byte", flipped((l.headerEnd + l.streamEnd) / 2, 0x10));
  extractDamaged("last stream byte", flipped(l.streamEnd - 1, 0x80));
  extractDamaged("side stream byte", flipped(l.streamEnd + 2, 0x04));
  // The lowest byte of the length field: the flip makes the side stream one byte longer or shorter
  // than it is.
  extractDamaged("side length", flipped(good_.size() - 4, 0x01));
  // The cuts fall just before the 0x1A, early, midway and one byte short in the coded stream,
  // right after it with the whole trailer gone, and within the length field.
  for (const std::size_t at : {l.headerEnd - 1, l.headerEnd + 10, (l.headerEnd + l.streamEnd) / 2, l.streamEnd - 1,
                               l.streamEnd, good_.size() - 1}) {
    extractDamaged("cut at " + std::to_string(at), cut(at));
  }
}

TEST_F(DamagedProgramRun, ReorderedDictionaryExtractsNothing) {
  const fs::path other = path("other");
  fs::create_directory(other);
  fs::copy_file(programPath(), other / "korvanth");
  // The copied program gets the reordered words as the tindra.dic beside it, while the usual copy
  // keeps its own.
  fs::copy_file(damage::dictionaryFolder() / "reordered.dic", other / "tindra.dic");
  // The archive itself is intact, so only the dictionary can make this run fail.
  const ProgramRun r = extractDamaged("reordered dictionary", good_, other / "korvanth");
  EXPECT_TRUE(contains(r.output, "was made with another dictionary than")) << r.output;
  // Stricter than the check in extractDamaged(), which would let correctly extracted originals
  // pass.
  EXPECT_TRUE(fs::is_empty(path("out1")));
}

}  // namespace
}  // namespace korvanth::testing
