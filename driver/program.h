// The whole program behind main(): the start of the run, the command line,
// one compress or extract run, the statistics line, and the exit report,
// which closes every run however it ends. Returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace korvanth {

int runProgram(const std::vector<std::string>& arguments);

}  // namespace korvanth
