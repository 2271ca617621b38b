// Process entry of the desktop application.
#include <string>
#include <vector>

#include "main/start_up.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return vessarin::app::run_main(args);
}
