#include "main/describe_app.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "app_start/process_values.hpp"

namespace vessarin::app {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The reference grows with the panels and tools it describes; the tool that
// reads it owns its sections.
constexpr std::string_view kReference =
    "# Vessarin \xE2\x80\x94 capabilities & how-to reference\n"
    "\n"
    "Vessarin is a local-first desktop app for directing AI coding agents inside any project. The operator "
    "brings their own model; everything for a project lives in its `.vessarin/` folder.\n";

class ReferenceProvider final : public app_start::AppDescriptionProvider {
 public:
  std::string describe(std::optional<std::string_view> topic) const override {
    return reference_sections(capabilities_reference_document(), topic);
  }
};

}  // namespace

std::string reference_sections(std::string_view document, std::optional<std::string_view> topic) {
  const std::string_view t = topic ? trim(*topic) : std::string_view{};
  if (t.empty()) return std::string(document);
  const std::string needle = lower(t);
  std::vector<std::string_view> pieces;
  constexpr std::string_view sep = "\n## ";
  std::size_t start = 0;
  while (true) {
    auto at = document.find(sep, start);
    pieces.push_back(document.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  std::vector<std::string_view> kept;
  for (auto piece : pieces) {
    std::string_view first = piece.substr(0, piece.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (lower(first).find(needle) != std::string::npos) kept.push_back(piece);
  }
  if (kept.empty()) {
    return "No section titled like \"" + std::string(t) + "\". Here is the full Vessarin reference:\n\n" +
           std::string(document);
  }
  std::string out = "## ";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += sep;
    out += kept[i];
  }
  return out;
}

std::string_view capabilities_reference_document() { return kReference; }

void register_app_description_provider() {
  (void)app_start::set_app_description_provider(std::make_shared<ReferenceProvider>());
}

}  // namespace vessarin::app
