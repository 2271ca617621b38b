// settings.json and the one-value setting files are read from the operator's
// configuration folder, where any program or a damaged disk may have written
// them. Whatever the settings reader accepts must write back to text that
// reads as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.hpp"
#include "settings/user_files.hpp"

using namespace vessarin::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)codex_model_from_text(input);
  (void)active_provider_from_text(input);
  (void)reasoning_effort_from_text(input);
  (void)selected_account_from_text(input);
  (void)grok_model_ids_from_text(input);
  auto parsed = parse_settings_text(input);
  if (!parsed) return 0;
  auto again = parse_settings_text(settings_json_text(parsed->settings));
  if (!again || again->repaired || !(again->settings == parsed->settings)) std::abort();
  return 0;
}
