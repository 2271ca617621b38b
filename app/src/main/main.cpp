// Process entry of the desktop application. The window comes with the app shell.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "[vessarin] starting\n");
  return 0;
}
