// Feeds arbitrary bytes to the strict JSON reader and both writers: nothing may
// crash, hang or leak, whatever the nesting, duplicates or encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/json.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = vessarin::json::parse(input);
  if (parsed) {
    (void)vessarin::json::dump_compact(*parsed);
    (void)vessarin::json::dump_pretty(*parsed);
  }
  (void)vessarin::text::lossy_utf8(input);
  vessarin::text::Utf8StreamDecoder decoder;
  (void)decoder.push(input.substr(0, size / 2));
  (void)decoder.push(input.substr(size / 2));
  (void)decoder.finish();
  return 0;
}
