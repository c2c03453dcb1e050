/*
 * Feeds damaged and made-up archives to the real program and checks that it ends in an orderly
 * way. Each test builds the bytes, either by spoiling a valid archive or by writing a header by
 * hand, and passes them to extractBytes(), which runs the program and makes the checks common to
 * all runs. The tests then add what is special to their case, such as the exit code, the message
 * or the files left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Extracts `archive` in a fresh folder inside the test folder and checks
// that the run ended by itself, with its report, and that nothing appeared
// outside that folder.
class BadArchive : public ProgramTest {
 protected:
  // Each call extracts into a new folder, out1 for the first, and tests rely on that numbering to
  // find the files. The archive lies one level up, hence "../bad.kv", which is also how the
  // messages name it.
  ProgramRun extractBytes(const Bytes& archive) {
    const fs::path into = path("out" + std::to_string(++runs_));
    fs::create_directory(into);
    writeBytes(path("bad.kv"), archive);
    const ProgramRun r = runIn(into, {"../bad.kv"});
    EXPECT_FALSE(r.crashed) << r.output << r.errors;
    EXPECT_TRUE(r.output.ends_with(" bytes\n\n")) << r.output;  // the exit report closes every run
    EXPECT_EQ(r.errors, "");
    // The test folder has to be the only thing in its parent, so anything else found there fails
    // the run.
    for (const auto& e : fs::directory_iterator(folder_.parent_path())) EXPECT_EQ(e.path(), folder_);
    return r;
  }
  Bytes validArchive() {
    writeText(path("text"), dictionaryText(2500));
    writeBytes(path("bin"), binaryBytes(1200, 11));
    writeText(path("small"), "xyz");
    compress("good.kv", {"text", "bin", "small"});
    return readBytes(path("good.kv"));
  }
  int runs_ = 0;
};

TEST_F(BadArchive, TruncatedArchivesFailWithAMessage) {
  const Bytes good = validArchive();
  // The position just after the first 0x1A. Neither the first line nor the three names contain
  // that byte, so the first one found is the end of the file list.
  const std::size_t headerEnd = std::string(good.begin(), good.end()).find('\x1A') + 1;
  std::vector<std::size_t> cuts = {0, 5, 12, headerEnd - 20, headerEnd - 1, headerEnd, headerEnd + 1};
  // Samples the coded stream at about a dozen even steps. The last 12 bytes are then tried at
  // every length, since the end of the archive is where a short cut is easiest to miss.
  for (std::size_t cut = headerEnd + 7; cut < good.size() - 12; cut += (good.size() - headerEnd) / 12) cuts.push_back(cut);
  for (std::size_t cut = good.size() - 12; cut < good.size(); ++cut) cuts.push_back(cut);
  for (const std::size_t cut : cuts) {
    const ProgramRun r = extractBytes(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2) << "cut at " << cut << " of " << good.size() << "\n" << r.output;
  }
}

TEST_F(BadArchive, DamageInTheStreamNeverEndsInACrash) {
  const Bytes good = validArchive();
  const std::size_t headerEnd = std::string(good.begin(), good.end()).find('\x1A') + 1;
  // A fixed seed, so a failure comes back with the same damage.
  std::mt19937 random(5);
  for (int round = 0; round < 6; ++round) {
    Bytes damaged = good;
    // The XOR value lies between 1 and 255 and is never 0, so each hit really alters its byte.
    // Positions start at headerEnd, which leaves the header intact.
    for (int k = 0; k < 3; ++k) damaged[headerEnd + random() % (damaged.size() - headerEnd)] ^= 1 + random() % 255;
    const ProgramRun r = extractBytes(damaged);
    EXPECT_GE(r.exitCode, 0);
  }
}

TEST_F(BadArchive, RandomBytesAfterAValidFirstLine) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    Bytes archive = toBytes("Korvanth -0\r\n");
    for (int i = 0; i < 3000; ++i) archive.push_back(static_cast<std::uint8_t>(random()));
    // Some lines that look like file lines, with a name pointing outside.
    const std::string lines = "12\t../up\r\n40\t/abs\r\n7\tsafe\r\n";
    // 13 is the length of the first line with its CR and LF. The lines land at offset 113 for seed
    // 1 and at 713 for seed 6, well inside the 3000 random bytes.
    archive.insert(archive.begin() + 13 + 100 * seed, lines.begin(), lines.end());
    const ProgramRun r = extractBytes(archive);
    EXPECT_GE(r.exitCode, 0);
  }
}

TEST_F(BadArchive, SizesOutOfRangeAreRefusedBeforeAnythingIsWritten) {
  // A negative size, one just past the signed 32-bit maximum of 2147483647, and one too long for
  // 64 bits.
  for (const std::string line : {"-5\tneg", "2147483648\tbig", "99999999999999999999999\thuge"}) {
    const std::string header = "Korvanth -0\r\n3\tfirst\r\n" + line + "\r\n\x1A";
    Bytes archive = toBytes(header);
    archive.insert(archive.end(), 40, 0x55);
    archive.insert(archive.end(), 4, 0);
    const ProgramRun r = extractBytes(archive);
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_TRUE(contains(r.output, "Archive file ../bad.kv is damaged: a file size is out of range\n")) << r.output;
    // The entry "first" has a valid size and comes before the bad one, yet it must not appear: all
    // sizes are checked before any file is created.
    EXPECT_TRUE(fs::is_empty(path("out" + std::to_string(runs_))));
  }
}

TEST_F(BadArchive, SizeLargerThanTheStreamEndsAsDamaged) {
  // Promises 4000000 bytes with only 30 bytes of stream behind them, so the fault shows up during
  // decoding, after the file has been started.
  Bytes archive = toBytes("Korvanth -0\r\n4000000\tlarge\r\n\x1A");
  archive.insert(archive.end(), 30, 0xA7);
  archive.insert(archive.end(), 4, 0);
  const ProgramRun r = extractBytes(archive);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "Error: archive ../bad.kv is damaged or truncated\n")) << r.output;
  EXPECT_FALSE(fs::exists(path("out1/large")));  // the partial file is removed
}

TEST_F(BadArchive, MissingSizesAndEmptyListsAreHandled) {
  // A line with a name but no size holds an empty file; a line without a
  // TAB has an empty name, which is refused.
  Bytes archive = toBytes("Korvanth -0\r\n\tnosize\r\nno tab\r\n\x1A");
  archive.insert(archive.end(), 4, 0);
  const ProgramRun r = extractBytes(archive);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "         0 nosize: extracted\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "         0 : unsafe name, skipping...\n")) << r.output;
  EXPECT_EQ(fs::file_size(path("out1/nosize")), 0u);

  Bytes empty = toBytes("Korvanth -0\r\n\x1A");
  empty.insert(empty.end(), 4, 0);
  // An archive with no entries is valid and ends with exit code 0, unlike the run above, where one
  // refused name is enough for 1.
  const ProgramRun none = extractBytes(empty);
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(contains(none.output, "/0 in ")) << none.output;
}

}  // namespace
}  // namespace korvanth::testing
