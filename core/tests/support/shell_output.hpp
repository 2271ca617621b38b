// What a shell command line prints on its standard output, for tests that
// read a peer tool's answer (curl, jq, ss, git) as text. The command line is
// the test's own: nothing from outside the test goes into it.
#pragma once

#include <cstdio>
#include <string>

namespace vessarin::testing {

// Everything `command` writes to stdout; empty when the shell could not start.
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace vessarin::testing
