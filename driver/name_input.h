// Names of files to compress read from a stream (standard input) when the
// command line names none.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvanth {

// One name per line by the archive header's line rule, up to an empty line
// or the end of input.
std::vector<std::string> readNameLines(std::FILE* in);

// Names ended by NUL bytes, as `find -print0` writes them, so that a name
// may hold any other byte (a newline, a space). The end of input ends the
// last name; empty names (a NUL right after another) are passed over.
std::vector<std::string> readNulSeparatedNames(std::FILE* in);

}  // namespace korvanth
