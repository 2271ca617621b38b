// Fetched pages are hostile: every HTML-to-text pass takes arbitrary bytes.
// Nothing may crash or hang, and the one-line form never holds a line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/web/html_text.hpp"

using namespace vessarin::tools::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)looks_like_html(input);
  (void)html_title(input);
  (void)html_page_to_text(input);
  (void)decode_html_entities(input);
  (void)collapse_white_space(input);
  std::string line = html_fragment_to_text(input);
  if (line.find('\n') != std::string::npos) std::abort();
  return 0;
}
