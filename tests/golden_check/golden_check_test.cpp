// Every golden archive under tests/golden must extract to its originals byte
// for byte, and packing the originals again with the archive's options must
// give the same archive bytes. KORVANTH_GOLDEN_DIR points elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path goldenDir() {
  const char* dir = std::getenv("KORVANTH_GOLDEN_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(KORVANTH_SOURCE_DIR) / "tests" / "golden";
}

struct Header {
  std::vector<std::string> options;
  std::vector<std::string> names;
};

// The archive's first line (its options) and its file names.
Header readHeader(const Bytes& archive) {
  Header header;
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const char c = archive[i];
    if (c == '\r' || c == '\n' || c == '\x1A') {
      if (c == '\r') ++i;
      if (line.size() <= 1 && !lines.empty()) break;
      lines.push_back(line);
      line.clear();
      if (c == '\x1A') break;
    } else {
      line += c;
    }
  }
  if (lines.empty()) return header;
  // Format 2's first line begins "KORVANTH2-N": the option -f2 packs it again.
  std::string first = lines[0];
  constexpr std::string_view kFormat2 = "KORVANTH2";
  if (first.starts_with(kFormat2)) {
    header.options.push_back("-f2");
    first = " " + first.substr(kFormat2.size());
  } else {
    first = first.substr(first.find(' ') == std::string::npos ? first.size() : first.find(' '));
  }
  for (std::size_t pos = 0; pos < first.size();) {
    const std::size_t start = first.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    const std::size_t end = first.find(' ', start);
    header.options.push_back(first.substr(start, end - start));
    pos = end == std::string::npos ? first.size() : end;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    header.names.push_back(tab == std::string::npos ? "" : lines[i].substr(tab + 1));
  }
  return header;
}

// True when the first line carries the check field.
bool hasChecks(const Bytes& archive) {
  const std::string text(archive.begin(), archive.end());
  const std::size_t field = text.find(" -k");
  return field != std::string::npos && field < text.find("\r\n");
}

// The archive with the check field of its first line taken out.
Bytes withoutChecks(const Bytes& archive) {
  const std::string text(archive.begin(), archive.end());
  if (!hasChecks(archive)) return archive;
  const std::size_t field = text.find(" -k");
  const std::string cut = text.substr(0, field) + text.substr(text.find("\r\n"));
  return Bytes(cut.begin(), cut.end());
}

std::string quoted(const std::string& s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

// Runs the program in `dir`; returns its exit status.
int runIn(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::string command = "cd ";
  command += quoted(dir.string());
  command += " && ";
  command += quoted(KORVANTH_BINARY);
  for (const std::string& a : arguments) {
    command += ' ';
    command += quoted(a);
  }
  command += " > korvanth.log 2>&1";
  return std::system(command.c_str());
}

std::vector<fs::path> goldenArchives() {
  std::vector<fs::path> archives;
  if (fs::is_directory(goldenDir()))
    for (const auto& entry : fs::directory_iterator(goldenDir()))
      if (entry.path().extension() == ".kv") archives.push_back(entry.path());
  std::sort(archives.begin(), archives.end());
  return archives;
}

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) : path_(fs::path(::testing::TempDir()) / ("korvanth_golden_" + name)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(GoldenArchives, ExtractAndRepackByteForByte) {
  const auto archives = goldenArchives();
  if (archives.empty()) GTEST_SKIP() << "no golden archives in " << goldenDir();
  for (const fs::path& archive : archives) {
    SCOPED_TRACE(archive.string());
    const fs::path originals = archive.parent_path() / archive.stem();
    const Bytes golden = readFile(archive);
    const Header header = readHeader(golden);
    ASSERT_FALSE(header.names.empty());

    ScratchDir extracted("x_" + archive.stem().string());
    fs::copy_file(archive, extracted.path() / "golden.kv");
    ASSERT_EQ(runIn(extracted.path(), {"golden.kv"}), 0);
    for (const std::string& name : header.names)
      EXPECT_EQ(readFile(extracted.path() / name), readFile(originals / name)) << name;

    ScratchDir repacked("p_" + archive.stem().string());
    std::vector<std::string> arguments = header.options;
    arguments.push_back("repacked.kv");
    for (const std::string& name : header.names) {
      fs::copy_file(originals / name, repacked.path() / name);
      arguments.push_back(name);
    }
    ASSERT_EQ(runIn(repacked.path(), arguments), 0);
    // Archives made before the header carried checks differ from today's
    // only by that field; those made since must match to the byte.
    const Bytes made = readFile(repacked.path() / "repacked.kv");
    EXPECT_TRUE((hasChecks(golden) ? made : withoutChecks(made)) == golden) << "the archive bytes changed";
  }
}

}  // namespace
