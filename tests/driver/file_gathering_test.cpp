/*
 * Checks how names given to the archiver become the list of files to store. Most tests build a
 * small tree in the test folder, call gatherFiles in this process with standard output captured,
 * and compare three things: the stored names in order, the printed messages and the count of
 * skipped inputs. One test runs the whole program instead, packing and extracting a tree to
 * compare the bytes. The last tests feed the two name readers from a temporary stream, without any
 * gathering.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/file_gathering.h"
#include "driver/name_input.h"
#include "tests/driver/program_runner.h"
#include "text/text_transform.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Gathered {
  GatheredFiles result;
  std::string said;  // what gathering printed
  // Keeps the order of result.files, so comparing with a list checks the order as well as the
  // names.
  Names stored() const {
    Names names;
    for (const PlannedFile& file : result.files) names.push_back(file.name);
    return names;
  }
};

// Gathering in this process, on absolute names in the test folder.
class GatheringTest : public ProgramTest {
 protected:
  // Standard output is captured only around the call, so `said` holds nothing but what gatherFiles
  // printed and can be compared as a whole.
  Gathered gather(const Names& names) const {
    Gathered g;
    ::testing::internal::CaptureStdout();
    g.result = gatherFiles(names);
    g.said = ::testing::internal::GetCapturedStdout();
    return g;
  }
  std::string at(const std::string& name) const { return path(name).string(); }
  // As stored: the leading "/" of the absolute name removed.
  std::string stored(const std::string& name) const { return at(name).substr(1); }
  void file(const std::string& name, std::size_t size = 5) const { writeBytes(path(name), binaryBytes(size, 9)); }
};

// A tree with nested folders, an empty one, links to a file and to a
// folder, a name that cannot be stored, and names whose order tells a
// byte-wise sort per folder from a sort of whole paths ("sub" before
// "sub.txt", though "sub.txt" < "sub/c") or from a signed one (0xC3 > 'z').
TEST_F(GatheringTest, FolderBringsItsRegularFilesDepthFirstInByteOrderAndSkipsLinks) {
  fs::create_directories(path("data/sub/deeper"));
  fs::create_directories(path("data/empty"));
  for (const char* name : {"data/b", "data/Z", "data/sub.txt", "data/sub/c", "data/sub/deeper/d", "data/z",
                           "data/\xC3\xA9", "data/line\nbreak", "target"})
    file(name);
  fs::create_symlink(path("target"), path("data/link"));
  // The relative target is resolved from the link's own folder, so this one leads to data/sub,
  // while the link above holds an absolute target.
  fs::create_symlink("sub", path("data/sublink"));

  // A trailing slash on the folder must change neither the stored names nor the names in the
  // messages, for example by doubling the slash.
  for (const std::string& given : {at("data"), at("data") + "/"}) {
    const Gathered g = gather({given});
    EXPECT_EQ(g.stored(), (Names{stored("data/Z"), stored("data/b"), stored("data/sub/c"),
                                 stored("data/sub/deeper/d"), stored("data/sub.txt"), stored("data/z"),
                                 stored("data/\xC3\xA9")}))
        << given;
    // The path used to open the file keeps its leading "/"; only the stored name loses it.
    EXPECT_EQ(g.result.files[0].path, at("data/Z"));
    // The notice about the leading "/" comes once for seven stored files and is not counted as a
    // skip: the 3 below are the name with the line break and the two links.
    EXPECT_EQ(g.said, "Removing leading \"/\" from stored names\n"
                      "Name with control characters cannot be stored, skipping: " +
                          at("data/line\nbreak") + "\n" + at("data/link") + ": symbolic link, skipping\n" +
                          at("data/sublink") + ": symbolic link, skipping\n");
    EXPECT_EQ(g.result.skipped, 3);
  }
}

TEST_F(GatheringTest, EmptyFolderAndEmptyFileAreNoErrors) {
  fs::create_directory(path("empty"));
  writeText(path("nothing"), "");
  const Gathered g = gather({at("empty"), at("nothing")});
  EXPECT_EQ(g.stored(), Names{stored("nothing")});
  EXPECT_EQ(g.result.files[0].size, 0);
  EXPECT_EQ(g.said, "Removing leading \"/\" from stored names\n");
  EXPECT_EQ(g.result.skipped, 0);
}

// Each is dropped before anything is read from it: the FIFO has no writer,
// /dev/zero never ends, and the /proc file shows no size yet holds bytes.
struct SkippedCase {
  const char* label;
  std::string name;     // relative to the test folder unless absolute
  std::string message;  // after the name as given
  // GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
  // bytes of the struct.
  friend void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.label; }
};

class SkippedInput : public GatheringTest, public ::testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedInput, IsDroppedWithItsMessageAndCounted) {
  const SkippedCase& c = GetParam();
  // Each case sets up all the inputs but gathers just one. A failed mkfifo has to stop the test,
  // or the FIFO case would meet a missing file instead.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  file("target");
  fs::create_directory(path("folder"));
  fs::create_symlink(path("target"), path("link"));
  fs::create_symlink(path("folder"), path("folderlink"));
  const std::string given = c.name.starts_with('/') ? c.name : at(c.name);
  const Gathered g = gather({given});
  EXPECT_TRUE(g.result.files.empty());
  // Being an exact match, this also shows that an absolute name that is dropped does not bring up
  // the notice about the leading "/".
  EXPECT_EQ(g.said, given + c.message);
  EXPECT_EQ(g.result.skipped, 1);
}

// "folderlink/" is a case of its own because a trailing slash makes even lstat follow the link and
// report the folder behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedInput,
    ::testing::Values(SkippedCase{"Fifo", "fifo", ": not a regular file, skipping\n"},
                      SkippedCase{"DevZero", "/dev/zero", ": not a regular file, skipping\n"},
                      SkippedCase{"DevNull", "/dev/null", ": not a regular file, skipping\n"},
                      SkippedCase{"ProcFile", "/proc/self/status", ": not a regular file, skipping\n"},
                      SkippedCase{"LinkToFile", "link", ": symbolic link, skipping\n"},
                      SkippedCase{"LinkToFolder", "folderlink", ": symbolic link, skipping\n"},
                      SkippedCase{"LinkToFolderWithSlash", "folderlink/", ": symbolic link, skipping\n"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(GatheringTest, FileAlreadyListedByFoldedNameOrSameInodeIsDropped) {
  file("s");
  file("t", 7);
  fs::create_hard_link(path("s"), path("hard"));
  fs::create_directory(path("data"));
  file("data/a");
  // The odd spellings are joined as plain text so that "/./" and "//" reach gatherFiles unchanged.
  // The four drops are these two, the hard link, and data/a when the walk of "data" meets it
  // again; data/a itself stays, though it is as long as "s".
  const Gathered g = gather({at("s"), folder_.string() + "/./s", folder_.string() + "//s", at("t"), at("hard"),
                             at("data/a"), at("data")});
  EXPECT_EQ(g.stored(), (Names{stored("s"), stored("t"), stored("data/a")}));
  // The message calls the dropped file by the name it was given or found under, but the kept one
  // by its stored name.
  const std::string sameAsS = ": same file as " + stored("s") + ", skipping\n";
  EXPECT_TRUE(contains(g.said, folder_.string() + "/./s" + sameAsS)) << g.said;
  EXPECT_TRUE(contains(g.said, folder_.string() + "//s" + sameAsS)) << g.said;
  EXPECT_TRUE(contains(g.said, at("hard") + sameAsS)) << g.said;
  EXPECT_TRUE(contains(g.said, at("data/a") + ": same file as " + stored("data/a") + ", skipping\n")) << g.said;
  EXPECT_EQ(g.result.skipped, 4);
}

TEST_F(GatheringTest, EveryKindOfSkippedInputIsCounted) {
  fs::create_directory(path("data"));
  file("data/kept");
  ASSERT_EQ(mkfifo(path("data/fifo").c_str(), 0600), 0);
  fs::create_symlink(path("data/kept"), path("data/link"));
  const fs::path big = path("big");
  writeText(big, "");
  ASSERT_EQ(truncate(big.c_str(), 1LL << 31), 0);  // sparse: the size without the disk space
  const Gathered g = gather({at("missing"), at("data"), at("data/kept"), "../x", at("big"), "/dev/zero"});
  EXPECT_EQ(g.stored(), Names{stored("data/kept")});
  // The seven are: the missing file, the FIFO and the link inside "data", "data/kept" named again
  // after its folder, "../x", the 2 GiB file and /dev/zero. Entries skipped during a walk thus
  // count like names given directly.
  EXPECT_EQ(g.result.skipped, 7) << g.said;
  EXPECT_EQ(skippedInputsLine(g.result.skipped), "7 inputs skipped\n");
  EXPECT_EQ(skippedInputsLine(1), "1 input skipped\n");
  EXPECT_EQ(skippedInputsLine(0), "");
}

// The example of the duplicate rule, and a folder packed and extracted
// whole, by the program.
TEST_F(ProgramTest, FoldersAndFilesNamedTwiceExtractWhole) {
  writeText(path("s"), "same");
  writeText(path("t.txt"), dictionaryText(300));
  fs::create_directories(path("data/sub"));
  fs::create_directory(path("data/empty"));
  writeText(path("data/a.txt"), dictionaryText(200));
  writeBytes(path("data/sub/b.bin"), binaryBytes(400, 3));
  const ProgramRun r = run({"a.kv", "s", "./s", "t.txt", "data"});
  EXPECT_TRUE(contains(r.output, "./s: same file as s, skipping\n")) << r.output;
  const Bytes archive = readBytes(path("a.kv"));
  const std::string text(archive.begin(), archive.end());
  // Only the part before the first 0x1A byte is searched, since the packed data behind it could
  // hold "./s" by chance.
  const std::string header = text.substr(0, text.find('\x1A'));
  EXPECT_FALSE(contains(header, "./s")) << header;
  ASSERT_TRUE(extractInto("a.kv", "out").exitCode == 0);
  for (const char* name : {"s", "t.txt", "data/a.txt", "data/sub/b.bin"})
    EXPECT_EQ(readBytes(path("out") / name), readBytes(path(name))) << name;
  std::size_t extracted = 0;
  for (const auto& e : fs::recursive_directory_iterator(path("out"))) extracted += e.is_regular_file() ? 1 : 0;
  // Folders are not counted, so this rules out stray files. It could not reveal "s" stored twice,
  // as "./s" would extract onto the same file; the header check above covers that.
  EXPECT_EQ(extracted, 4u);
}

// Reads names from `bytes` as standard input would give them.
template <class Reader>
Names namesFrom(const std::string& bytes, Reader reader) {
  std::FILE* in = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), in);
  // Moves back to the start for the reader; C also requires a reposition or flush between writing
  // to a stream and reading from it.
  std::rewind(in);
  Names names = reader(in);
  std::fclose(in);
  return names;
}

// Empty names are dropped and the last name needs no NUL behind it. The lengths are explicit
// because a string built from a bare literal would end at its first NUL; the 22 takes in the
// literal's own terminator, so those bytes end in two NULs.
TEST(NameInput, NulSeparatedNamesKeepNewlinesAndSpaces) {
  const struct {
    std::string bytes;
    Names names;
  } cases[] = {
      {std::string("a b\0line\nbreak\0 lead\0", 22), {"a b", "line\nbreak", " lead"}},
      {std::string("a\0last", 6), {"a", "last"}},
      {std::string("a\0\0b\0", 5), {"a", "b"}},
      {std::string("\0", 1), {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(namesFrom(c.bytes, readNulSeparatedNames), c.names) << c.bytes;
}

TEST(NameInput, LinesEndAtAnEmptyLine) {
  // The "\r" of a CRLF ending is not part of the name, and "after" is not returned because the
  // empty line before it ends the list.
  EXPECT_EQ(namesFrom("a b\r\nc\n\nafter\n", readNameLines), (Names{"a b", "c"}));
  // End of input closes the last name even without a newline.
  EXPECT_EQ(namesFrom("last", readNameLines), Names{"last"});
}

}  // namespace
}  // namespace korvanth::testing
