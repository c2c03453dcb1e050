// Which names an archive may hold. Names in an archive are outside input:
// extraction refuses any that could reach outside the current folder, and
// compression stores only names that extraction will accept.
#pragma once

#include <string>
#include <string_view>

namespace korvanth {

// True when a path component of `name` is "..".
bool hasParentComponent(std::string_view name);

// True when `name` holds a byte below 32 other than TAB, which the header's
// line rule would take for the end of the line.
bool hasControlByte(std::string_view name);

// Extraction: a name is created only when it is not empty, not absolute,
// has no ".." component and no byte below 32 but TAB.
bool isSafeToExtract(std::string_view name);

// Compression: how a given name is stored.
struct NameForStorage {
  enum class Verdict { Stored, ParentComponent, ControlByte, Empty };
  Verdict verdict = Verdict::Stored;
  std::string name;             // with leading "/" removed
  bool strippedSlashes = false;
};
NameForStorage nameForStorage(std::string_view given);

// A stored name with its "." components and empty ones (repeated and
// trailing "/") left out: names equal after folding name the same file,
// as "s", "./s" and "s//" do.
std::string foldedName(std::string_view stored);

}  // namespace korvanth
