/*
 * Checks and rewrites names purely as text, without asking the file system. nameForStorage()
 * strips leading slashes and then applies the same tests as isSafeToExtract(), so a name it marks
 * Stored passes there too. foldedName() judges nothing: a ".." stays in its result.
 */
#include "driver/archive/stored_names.h"

namespace korvanth {

bool hasParentComponent(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    // Without another slash the count is npos, which takes the rest: "a/.." gives "a" and then
    // "..", while "..a" does not match.
    const std::string_view component = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (component == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

bool hasControlByte(std::string_view name) {
  constexpr unsigned char kTab = 9, kFirstPrintable = 32;
  for (char ch : name) {
    // Where char is signed, bytes from 128 up, as in UTF-8 names, would be negative and count as
    // below 32.
    const auto c = static_cast<unsigned char>(ch);
    if (c < kFirstPrintable && c != kTab) return true;
  }
  return false;
}

bool isSafeToExtract(std::string_view name) {
  return !name.empty() && name[0] != '/' && !hasParentComponent(name) && !hasControlByte(name);
}

NameForStorage nameForStorage(std::string_view given) {
  NameForStorage result;
  const std::size_t first = given.find_first_not_of('/');
  result.strippedSlashes = !given.empty() && given[0] == '/';
  result.name = std::string(first == std::string_view::npos ? std::string_view() : given.substr(first));
  using Verdict = NameForStorage::Verdict;
  // The tests see the stripped name: "///" is Empty and "/../a" is ParentComponent.
  if (result.name.empty()) result.verdict = Verdict::Empty;
  else if (hasControlByte(result.name)) result.verdict = Verdict::ControlByte;
  else if (hasParentComponent(result.name)) result.verdict = Verdict::ParentComponent;
  return result;
}

std::string foldedName(std::string_view stored) {
  std::string folded;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t slash = stored.find('/', start);
    if (slash == std::string_view::npos) slash = stored.size();
    const std::string_view component = stored.substr(start, slash - start);
    // "./a//b/" becomes "a/b"; "." and "/" become an empty string.
    if (!component.empty() && component != ".") {
      if (!folded.empty()) folded.push_back('/');
      folded.append(component);
    }
    start = slash + 1;
  }
  return folded;
}

}  // namespace korvanth
