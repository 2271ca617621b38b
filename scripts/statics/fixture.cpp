// A library in miniature for the statics check's own test: one writable
// static of each kind the check must report, and constants it must pass over.
#include <atomic>
#include <string>
#include <string_view>

namespace vessarin::statics_fixture {

int planted_counter = 0;

namespace {
std::atomic<bool> planted_switch{false};
}  // namespace

struct Holder {
  static std::string planted_member;
};
std::string Holder::planted_member;

int& planted_local() {
  static int value = 0;
  return value;
}

int planted_thread_value() {
  thread_local int value = 0;
  return ++value;
}

// Constants: read-only once the program is loaded, so never reported.
constexpr std::string_view kViews[] = {"first", "second", "third"};
extern const int kLimit;
const int kLimit = 7;

std::string_view view_at(int i) { return kViews[i]; }
bool flip() { return planted_switch.exchange(!planted_switch.load()); }
std::string& member() { return Holder::planted_member; }

}  // namespace vessarin::statics_fixture
