#include "ui/ids.hpp"

#include <imgui_internal.h>

namespace vessarin::ui {

namespace {

// Seeds that keep the three kinds of id apart: ("a", 1) and the text "a"
// combined with a word never meet by construction.
constexpr ImGuiID kTextSeed = 0x5643a11dU;
constexpr ImGuiID kPairSeed = 0x9e3779b9U;

WidgetId non_zero_id(ImGuiID id) { return id == 0 ? 1 : id; }

}  // namespace

WidgetId text_id(std::string_view text) {
  return non_zero_id(ImHashData(text.data(), text.size(), kTextSeed));
}

WidgetId pair_id(std::string_view text, std::uint64_t number) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  const ImGuiID seed = ImHashData(text.data(), text.size(), kPairSeed);
  return non_zero_id(ImHashData(bytes, sizeof bytes, seed));
}

WidgetId with_word(WidgetId id, std::string_view word) {
  return non_zero_id(ImHashData(word.data(), word.size(), id));
}

IdScope::IdScope(WidgetId id) { ImGui::PushOverrideID(id); }
IdScope::~IdScope() { ImGui::PopID(); }

}  // namespace vessarin::ui
