// Theme files are written by the operator, by agents and by other programs
// into the themes folder, and the program reads every one of them on each
// change. Whatever the theme reader accepts must write back to text that reads
// as the same theme; any text may be asked whether it is a colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "themes/theme_spec.hpp"

using namespace vessarin::themes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_theme_color(input);
  auto spec = ThemeSpec::from_toml(input);
  if (!spec) return 0;
  (void)first_invalid_color(*spec);
  auto text = spec->to_toml();
  if (!text) return 0;  // a text TOML cannot hold (not UTF-8)
  auto again = ThemeSpec::from_toml(*text);
  if (!again || !(*again == *spec)) std::abort();
  return 0;
}
