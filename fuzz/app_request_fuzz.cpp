// App requests come back from outside the process as JSON: the strict reader
// takes arbitrary documents, every request it accepts writes back to itself,
// and the name normalisers take arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_control/app_request.hpp"
#include "util/json.hpp"

using namespace vessarin;
using namespace vessarin::app_control;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)normalize_panel(input);
  (void)normalize_coach_target(input);
  auto doc = json::parse(input);
  if (!doc) return 0;
  auto request = app_request_from_json(*doc);
  if (!request) return 0;
  (void)app_request_kind(*request);
  auto again = app_request_from_json(app_request_to_json(*request));
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
