#include <string>
#include <vector>

#include "driver/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return korvanth::runProgram(arguments);
}
