// metrics-compare on Linux: the arguments are UTF-8 already.
#include <iostream>
#include <string>
#include <vector>

#include "compare/command/compare_command.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunCompare(arguments, METRICS_VERSION, std::cout, std::cerr);
}
