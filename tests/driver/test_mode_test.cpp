// -t decodes every entry and writes nothing: a verdict per file, a summary,
// and exit code 0 only when every file matched its check and the stream
// ended where it should. An archive name that is not a regular file is
// refused as such.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ProgramTest, TestModeChecksEveryFileAndWritesNothing) {
  writeText(path("t.txt"), dictionaryText(3000));
  writeBytes(path("b.bin"), binaryBytes(2000, 7));
  compress("a.kv", {"t.txt", "b.bin"});
  fs::create_directory(path("out"));

  const ProgramRun good = runIn(path("out"), {"-t", "../a.kv"});
  EXPECT_EQ(good.exitCode, 0) << good.output;
  EXPECT_TRUE(contains(good.output, " t.txt: ok\n")) << good.output;
  EXPECT_TRUE(contains(good.output, " b.bin: ok\n")) << good.output;
  EXPECT_TRUE(contains(good.output, "2 files match their checks")) << good.output;
  EXPECT_TRUE(fs::is_empty(path("out")));

  // A flipped byte in the coded stream, and a cut: both fail, nothing written.
  Bytes archive = readBytes(path("a.kv"));
  const std::size_t streamStart = std::string(archive.begin(), archive.end()).find('\x1A') + 1;
  Bytes flipped = archive;
  flipped[streamStart + (archive.size() - streamStart) / 2] ^= 0x10;
  writeBytes(path("flipped.kv"), flipped);
  Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() - 40));
  writeBytes(path("cut.kv"), cut);
  for (const char* name : {"../flipped.kv", "../cut.kv"}) {
    const ProgramRun bad = runIn(path("out"), {"-t", name});
    EXPECT_NE(bad.exitCode, 0) << name << "\n" << bad.output;
    EXPECT_FALSE(contains(bad.output, "match their checks")) << name << "\n" << bad.output;
    EXPECT_TRUE(fs::is_empty(path("out"))) << name;
  }
}

TEST_F(ProgramTest, TestModeOnAnArchiveWithoutChecksSaysSo) {
  writeText(path("t.txt"), dictionaryText(500));
  compress("a.kv", {"t.txt"});
  writeBytes(path("plain.kv"), withoutChecks(readBytes(path("a.kv"))));
  const ProgramRun r = run({"-t", "plain.kv"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "carries no checks")) << r.output;
  EXPECT_TRUE(contains(r.output, " t.txt: decoded\n")) << r.output;
}

TEST_F(ProgramTest, ArchiveThatIsNotARegularFileIsRefusedAsSuch) {
  const ProgramRun r = run({"/dev/stdin"}, "Korvanth -0\r\n\x1A");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "not a regular file")) << r.output;
  EXPECT_FALSE(contains(r.output, "damaged")) << r.output;
}

}  // namespace
}  // namespace korvanth::testing
