// The operating-system calls the rest of the code relies on for its safety
// rules: nothing existing is replaced or created over, no symbolic link is
// followed where a name must be taken as it stands, reads past the end are
// short rather than failed, and a held-back signal waits for its turn.
#include "platform/posix.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvanth::platform {
namespace {

namespace fs = std::filesystem;
using Kind = FileFacts::Kind;

// A missing file reads as an empty string, the same as an empty file, so tests that care about the
// difference also ask fs::exists.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call looks at it.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test a fresh folder of its own, held in two ways: as a path for the std::filesystem
// calls that set up and check, and as an open handle for the calls under test that take a name
// relative to a folder.
class Posix : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a mutable
    // string that outlives the call.
    std::string pattern = (fs::temp_directory_path() / "korvanth-posix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = openFolder(root_.string());
    ASSERT_TRUE(folder_.valid());
  }
  // remove_all deletes symbolic links themselves and does not descend through them, so the links
  // the tests make need no special care.
  void TearDown() override { fs::remove_all(root_); }
  fs::path path(const std::string& name) const { return root_ / name; }

  fs::path root_;
  FileHandle folder_;
};

TEST_F(Posix, RenameNeverReplacesWhatStandsAtTheNewName) {
  writeText(path("new"), "new");
  writeText(path("old"), "old");
  // A check that follows links would find nothing behind this one and take the name for free.
  fs::create_symlink("nowhere", path("dangling"));

  EXPECT_EQ(renameNoReplaceAt(folder_.get(), "new", "old"), RenameResult::NameTaken);
  EXPECT_EQ(renameNoReplaceAt(folder_.get(), "new", "dangling"), RenameResult::NameTaken);
  EXPECT_EQ(readText(path("old")), "old");
  EXPECT_TRUE(fs::is_symlink(path("dangling")));
  EXPECT_EQ(readText(path("new")), "new");

  EXPECT_EQ(renameNoReplaceAt(folder_.get(), "new", "free"), RenameResult::Done);
  EXPECT_EQ(readText(path("free")), "new");
  EXPECT_FALSE(fs::exists(path("new")));
  // With the new name free, a missing source must come back as Failed, so NameTaken keeps its one
  // meaning.
  EXPECT_EQ(renameNoReplaceAt(folder_.get(), "missing", "other"), RenameResult::Failed);
}

TEST_F(Posix, ExclusiveCreationRefusesAnyExistingNameAndNeverWritesThroughALink) {
  writeText(path("target"), "kept");
  fs::create_symlink("target", path("link"));
  fs::create_symlink("nowhere", path("dangling"));
  for (const char* taken : {"target", "link", "dangling"}) {
    const Created created = createExclusiveAt(folder_.get(), taken, 0600);
    EXPECT_FALSE(created.file.valid()) << taken;
    EXPECT_TRUE(created.nameTaken) << taken;
  }
  EXPECT_EQ(readText(path("target")), "kept");
  // Creating through the dangling link would have made its target, so the target must still be
  // absent.
  EXPECT_FALSE(fs::exists(path("nowhere")));

  Created fresh = createExclusiveAt(folder_.get(), "fresh", 0600);
  ASSERT_TRUE(fresh.file.valid());
  EXPECT_FALSE(fresh.nameTaken);
  const std::string text = "written";
  EXPECT_TRUE(writeAll(fresh.file.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  EXPECT_TRUE(syncFile(fresh.file.get()));
  EXPECT_EQ(readText(path("fresh")), text);
  EXPECT_TRUE(removeAt(folder_.get(), "fresh"));
  EXPECT_FALSE(fs::exists(path("fresh")));
  // The name went with the first removal, so a second one reports false.
  EXPECT_FALSE(removeAt(folder_.get(), "fresh"));
}

TEST_F(Posix, ParentFolderIsMadeOnTheWayButNeverReachedThroughALinkOrAFile) {
  fs::create_directory(path("elsewhere"));
  fs::create_directory_symlink("elsewhere", path("linked"));
  writeText(path("plain"), "");

  // Every folder above the last component is made; the leaf itself is left to the caller, who
  // creates it through the returned handle.
  const FileHandle made = openParentFolder(path("a/b/c/leaf").string(), 0700);
  ASSERT_TRUE(made.valid());
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_FALSE(fs::exists(path("a/b/c/leaf")));
  EXPECT_TRUE(createExclusiveAt(made.get(), "leaf", 0600).file.valid());
  EXPECT_TRUE(fs::exists(path("a/b/c/leaf")));

  // The link is tried as the direct parent and then as a folder further up the path.
  EXPECT_FALSE(openParentFolder(path("linked/leaf").string(), 0700).valid());
  EXPECT_FALSE(openParentFolder(path("linked/deeper/leaf").string(), 0700).valid());
  // The refusal has to come before anything is made: a folder created behind the link first would
  // show up here.
  EXPECT_FALSE(fs::exists(path("elsewhere/deeper")));
  EXPECT_FALSE(openParentFolder(path("plain/leaf").string(), 0700).valid());
}

TEST_F(Posix, FactsOfALinkAndOfWhatItLeadsTo) {
  writeText(path("file"), "12345");
  fs::create_symlink("file", path("link"));
  fs::create_symlink("nowhere", path("dangling"));
  fs::create_directory(path("folder"));

  EXPECT_EQ(pathFacts(path("link").string()).kind, Kind::Link);
  EXPECT_EQ(factsAt(folder_.get(), "link").kind, Kind::Link);
  const FileFacts target = targetFacts(path("link").string());
  EXPECT_EQ(target.kind, Kind::Regular);
  EXPECT_EQ(target.size, 5);
  const FileFacts file = pathFacts(path("file").string());
  // Device and inode together identify a file, so equal pairs show that the link led to this very
  // file and not to one of equal size.
  EXPECT_EQ(target.device, file.device);
  EXPECT_EQ(target.inode, file.inode);

  EXPECT_EQ(pathFacts(path("dangling").string()).kind, Kind::Link);
  EXPECT_EQ(targetFacts(path("dangling").string()).kind, Kind::Missing);
  EXPECT_FALSE(reachable(path("dangling").string()));
  EXPECT_TRUE(reachable(path("link").string()));
  EXPECT_EQ(pathFacts(path("folder").string()).kind, Kind::Folder);
  // An invalid descriptor gives Missing, just as an absent path does.
  EXPECT_EQ(fileFacts(-1).kind, Kind::Missing);

  // A link is not even opened where it must not be followed.
  EXPECT_FALSE(openReadOnlyNoFollow(path("link").string()).valid());
  EXPECT_TRUE(openReadOnly(path("link").string()).valid());
}

TEST_F(Posix, ReadsAtAnOffsetAreShortAtTheEndAndFailOnlyOnAnError) {
  writeText(path("file"), "abcdef");
  const FileHandle file = openReadOnlyNoFollow(path("file").string());
  ASSERT_TRUE(file.valid());
  std::uint8_t into[4] = {};
  struct Case {
    std::int64_t offset;
    std::size_t expected;
    const char* bytes;
  };
  // The file holds 6 bytes: from offset 4 only 2 of the 4 asked for remain, and both offset 6,
  // exactly the end, and offset 1000 give 0 without counting as a failure.
  for (const Case& c : {Case{0, 4, "abcd"}, Case{4, 2, "ef"}, Case{6, 0, ""}, Case{1000, 0, ""}}) {
    bool failed = false;
    std::memset(into, 0, sizeof into);
    EXPECT_EQ(readAt(file.get(), c.offset, into, failed), c.expected) << c.offset;
    EXPECT_FALSE(failed) << c.offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(into), c.expected), c.bytes) << c.offset;
  }
  bool failed = false;
  // The count is 0 here as it is at the end of a file, so only the flag tells the two apart.
  EXPECT_EQ(readAt(folder_.get(), 0, into, failed), 0u);  // a folder cannot be read
  EXPECT_TRUE(failed);
}

TEST_F(Posix, ReadingToTheEndTakesWhatIsThereAndStopsPastTheLimit) {
  const std::string text(200000, 'x');  // more than one read's worth
  writeText(path("file"), text);
  // Old contents go in on purpose: the read must replace them, not append to them.
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  {
    const FileHandle file = openReadOnly(path("file").string());
    // The size seen earlier is only a hint: the file has grown since.
    EXPECT_EQ(readToEnd(file.get(), 10, 1 << 20, bytes), ReadResult::Done);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  }
  {
    const FileHandle file = openReadOnly(path("file").string());
    // The limit of 100000 is half the file's size, and the caller gets an empty buffer rather than
    // the part that fitted.
    EXPECT_EQ(readToEnd(file.get(), 10, 100000, bytes), ReadResult::TooLarge);
    EXPECT_TRUE(bytes.empty());
  }
  bytes = {1};
  EXPECT_EQ(readToEnd(folder_.get(), 0, 1 << 20, bytes), ReadResult::Failed);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(Posix, FolderListingLeavesOutItsOwnEntries) {
  writeText(path("b"), "");
  fs::create_directory(path("a"));
  std::vector<std::string> names;
  ASSERT_TRUE(listFolder(root_.string(), names));
  // Folder entries come in no particular order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(listFolder(path("missing").string(), names));
  EXPECT_FALSE(listFolder(path("b").string(), names));
}

// Unlike in a shell, * also runs across slashes and takes a leading dot, so *.txt matches
// dir/sub/notes.txt.
TEST(PosixWildcard, SlashAndDotsAreMatchedLikeAnyByte) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  for (const Case& c : {Case{"*.txt", "notes.txt", true}, Case{"*.txt", "dir/sub/notes.txt", true},
                        Case{"*", ".hidden", true}, Case{"dir/?.c", "dir/a.c", true},
                        Case{"dir/?.c", "dir/ab.c", false}, Case{"[ab]*", "beta", true}, Case{"[ab]*", "gamma", false},
                        Case{"*.txt", "notes.txt.gz", false}}) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(PosixPages, MappedPagesAreZeroedAndWritable) {
  constexpr std::size_t kBytes = std::size_t{3} << 20;
  auto* pages = static_cast<std::uint8_t*>(mapZeroedPages(kBytes));
  ASSERT_NE(pages, nullptr);
  // The advice comes before the first touch and must change nothing visible: the pages still read
  // as zero and take writes up to the last byte.
  adviseHugePages(pages, kBytes);
  EXPECT_EQ(pages[0], 0);
  EXPECT_EQ(pages[kBytes / 2], 0);
  EXPECT_EQ(pages[kBytes - 1], 0);
  pages[0] = 1;
  pages[kBytes - 1] = 2;
  EXPECT_EQ(pages[0] + pages[kBytes - 1], 3);
  unmapPages(pages, kBytes);
}

std::atomic<int>& hangUps() {
  static std::atomic<int> count{0};
  return count;
}
// Runs inside a signal handler, so it does no more than bump an atomic counter.
void countHangUp(int) { hangUps().fetch_add(1); }

TEST(PosixSignals, HeldBackSignalArrivesWhenTheBlockEndsAndTheOldHandlerComesBack) {
  // With a null new action sigaction only reports the current one, kept here for the comparison at
  // the end.
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &before), 0);
  const int signals[] = {kSignalHangUp};
  const SignalSet set(signals);
  // This call also initialises the function's static counter, so that does not first happen inside
  // the handler.
  hangUps() = 0;
  {
    SignalHandler handler;
    ASSERT_TRUE(handler.install(kSignalHangUp, &countHangUp, set));
    {
      // The block ends before the handler's scope does, so the pending signal meets countHangUp;
      // under the default action SIGHUP would end the test process.
      const SignalBlock block(set, true);
      raise(SIGHUP);
      EXPECT_EQ(hangUps().load(), 0);
    }
    EXPECT_EQ(hangUps().load(), 1);
    {
      // An inactive block holds nothing back, so raise returns only after the handler has run and
      // the count is already 2.
      const SignalBlock inactive(set, false);
      raise(SIGHUP);
      EXPECT_EQ(hangUps().load(), 2);
    }
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace korvanth::platform
