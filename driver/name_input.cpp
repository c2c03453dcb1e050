/*
 * Collects file names from a stream in input order, duplicates included, split by line or by NUL.
 */
#include "driver/name_input.h"

#include "driver/archive/archive_header.h"

namespace korvanth {

std::vector<std::string> readNameLines(std::FILE* in) {
  std::vector<std::string> names;
  for (;;) {
    std::string name = readHeaderLine(in);
    if (name.empty()) return names;
    names.push_back(std::move(name));
  }
}

std::vector<std::string> readNulSeparatedNames(std::FILE* in) {
  std::vector<std::string> names;
  std::string name;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c != 0) {
      name.push_back(static_cast<char>(c));
    } else if (!name.empty()) {
      names.push_back(std::move(name));
      // A moved-from string has no guaranteed content, so it is emptied before the next name is
      // gathered.
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

}  // namespace korvanth
