// metrics-compare on Windows: the arguments arrive as UTF-16 and are handed on as UTF-8; the output is
// UTF-8 (the console is told so).
#include <iostream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "common/win32.h"
#include "compare/command/compare_command.h"

int wmain(int argc, wchar_t** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
  return RunCompare(arguments, METRICS_VERSION, std::cout, std::cerr);
}
