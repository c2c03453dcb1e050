// The whole program behind main(): the command line, one run through the
// library (pack, extract, list or test), the statistics line, and the exit
// report, which closes every run however it ends. Returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace korvanth {

// `programName` is how the program was called, for its usage text.
int runProgram(const std::vector<std::string>& arguments, const std::string& programName = "korvanth");

}  // namespace korvanth
