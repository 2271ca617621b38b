// A data race planted on purpose, for the thread sanitizer build only: two
// threads bump one tally with no lock between them. The ctest entry around it
// (core/CMakeLists.txt) passes only when ThreadSanitizer reports the race, so
// a sanitizer pass that stopped seeing races (flags dropped, reports
// suppressed, the program built without instrumentation) fails CI.
#include <cstdio>
#include <thread>

namespace {

// The test-only helper with the planted fault: its count is shared without
// any ordering between its writers.
struct UnguardedTally {
  long count = 0;
  void bump() { ++count; }
};

}  // namespace

int main() {
  UnguardedTally tally;
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) tally.bump();
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) tally.bump();
  });
  a.join();
  b.join();
  std::printf("tally %ld\n", tally.count);
  return 0;
}
