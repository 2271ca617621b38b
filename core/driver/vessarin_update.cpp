// vessarin-update: the updater an installed copy hands over to
// ("apply --package FILE --waitPid PID --root DIR --packageDir DIR").
#include <string>
#include <vector>

#include "update/apply.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return vessarin::update::run_updater(args);
}
