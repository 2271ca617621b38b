#!/usr/bin/env python3
"""The gates' scanner counts what cxx_scan.py says it counts, on the forms that could mislead it."""

import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cxx_scan  # noqa: E402

SOURCE = r'''#include "a.hpp"
#define BRACE(x) \
  { x
extern "C" {
int c_function(void);
}
namespace n {
const char* k = "}{;";
const char32_t open = U'{';
const long big = 1'000'000;
const char* raw = R"x(} struct Fake { int a; };)x";
/* struct Hidden { int a; }; */
struct Plain {
  int a, b;
  int c = f(1, 2);
  std::atomic<bool> d{false};
  std::function<void(int)> e;
  const std::function<int()> g = [] { return 1; };
  std::vector<std::function<void()>> not_a_function_member;
  void (*pointer)(int) = nullptr;
  struct { int x; } anonymous;
  static int shared;
  static constexpr int kLimit = 3;
  using Id = int;
  enum class Kind { A, B };
  struct Nested { int only; };
  Plain() = default;
  explicit Plain(int v) : a(v), b{v} {}
  bool operator==(const Plain&) const = default;
  void method() const {
    struct Local { int y; };
    auto l = [](int q) { return q; };
  }
 private:
  int hidden_;
};
class Closed {
  int private_one;
 public:
  int open_one;
};
template <typename T>
int Plain::out_of_class(T value,
                        int other) noexcept {
  if (value) {
    return 1;
  }
  return other;
}
}  // namespace n
'''

def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "sample.cpp"
        path.write_text(SOURCE, encoding="utf-8")
        scan = cxx_scan.Scan(path, "sample.cpp")
    records = {r.name: r for r in scan.records}
    functions = {f.name: (f.first, f.last) for f in scan.functions}
    plain = records.get("Plain")
    checks = [
        ("the records", sorted(records), ["Closed", "Nested", "Plain"]),
        # a, b, c, d, e, g, the vector, the pointer, the anonymous struct's member, hidden_
        ("Plain's fields", len(plain.fields) if plain else None, 10),
        ("Plain's public fields", len(plain.public_fields) if plain else None, 9),
        ("Plain's std::function members", len(plain.function_members) if plain else None, 2),
        ("Plain's line", plain.line if plain else None, 13),
        ("Closed's public fields", [f[2] for f in records["Closed"].public_fields] if "Closed" in records else None,
         ["int open_one"]),
        ("the functions and their lines", functions,
         {"Plain::Plain": (28, 28), "Plain::method": (30, 33), "Plain::out_of_class": (43, 49)}),
    ]
    for what, got, expected in checks:
        if got != expected:
            failures.append(f"{what}: expected {expected}, got {got}")
    blanked = cxx_scan.blank_code(SOURCE)
    if len(blanked.splitlines()) != len(SOURCE.splitlines()) or "Fake" in blanked or "Hidden" in blanked \
            or "c_function" not in blanked or "1'000'000" not in blanked:
        failures.append("the blanked text lost its lines or kept a literal's or a comment's code")
    if failures:
        print("\n".join(failures))
        return 1
    print("the scanner counts records, fields and functions as documented")
    return 0


if __name__ == "__main__":
    sys.exit(main())
