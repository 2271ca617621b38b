/*
 * Collects one frame's keyboard, mouse and clipboard state from ImGui into a FrameInput. One table
 * ties each Key to its name and SDL scancode, and both the lookups and the frame reader index it
 * by the enum's value. The reader takes a key as pressed while ImGui's held time is exactly zero,
 * so hiding a key has to come after reading. Moving system repeats out of the presses is a
 * separate step on the finished FrameInput.
 */
#include "ui/input.hpp"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "util/text.hpp"

namespace vessarin::ui {

namespace {

struct KeyEntry {
  const char* name;
  int code;
};

// Row order must match the order of Key, because rows are found by the enum's value: Key::Num0 is
// 26, and row 26 is "0".
constexpr KeyEntry kKeyTable[] = {
    {"A", SDL_SCANCODE_A},         {"B", SDL_SCANCODE_B},        {"C", SDL_SCANCODE_C},
    {"D", SDL_SCANCODE_D},         {"E", SDL_SCANCODE_E},        {"F", SDL_SCANCODE_F},
    {"G", SDL_SCANCODE_G},         {"H", SDL_SCANCODE_H},        {"I", SDL_SCANCODE_I},
    {"J", SDL_SCANCODE_J},         {"K", SDL_SCANCODE_K},        {"L", SDL_SCANCODE_L},
    {"M", SDL_SCANCODE_M},         {"N", SDL_SCANCODE_N},        {"O", SDL_SCANCODE_O},
    {"P", SDL_SCANCODE_P},         {"Q", SDL_SCANCODE_Q},        {"R", SDL_SCANCODE_R},
    {"S", SDL_SCANCODE_S},         {"T", SDL_SCANCODE_T},        {"U", SDL_SCANCODE_U},
    {"V", SDL_SCANCODE_V},         {"W", SDL_SCANCODE_W},        {"X", SDL_SCANCODE_X},
    {"Y", SDL_SCANCODE_Y},         {"Z", SDL_SCANCODE_Z},        {"0", SDL_SCANCODE_0},
    {"1", SDL_SCANCODE_1},         {"2", SDL_SCANCODE_2},        {"3", SDL_SCANCODE_3},
    {"4", SDL_SCANCODE_4},         {"5", SDL_SCANCODE_5},        {"6", SDL_SCANCODE_6},
    {"7", SDL_SCANCODE_7},         {"8", SDL_SCANCODE_8},        {"9", SDL_SCANCODE_9},
    {"Enter", SDL_SCANCODE_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE}, {"Tab", SDL_SCANCODE_TAB},
    {"Backspace", SDL_SCANCODE_BACKSPACE}, {"Delete", SDL_SCANCODE_DELETE}, {"Insert", SDL_SCANCODE_INSERT},
    {"Space", SDL_SCANCODE_SPACE}, {"Grave", SDL_SCANCODE_GRAVE}, {"Slash", SDL_SCANCODE_SLASH}, {"Left", SDL_SCANCODE_LEFT},
    {"Right", SDL_SCANCODE_RIGHT}, {"Up", SDL_SCANCODE_UP},      {"Down", SDL_SCANCODE_DOWN},
    {"Home", SDL_SCANCODE_HOME},   {"End", SDL_SCANCODE_END},    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", SDL_SCANCODE_PAGEDOWN}, {"F1", SDL_SCANCODE_F1}, {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3},       {"F4", SDL_SCANCODE_F4},      {"F5", SDL_SCANCODE_F5},
    {"F6", SDL_SCANCODE_F6},       {"F7", SDL_SCANCODE_F7},      {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9},       {"F10", SDL_SCANCODE_F10},    {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12},     {"Period", SDL_SCANCODE_PERIOD},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(std::size(kKeyTable) == static_cast<std::size_t>(Key::Count));

}  // namespace

const char* key_name(Key key) {
  const auto i = static_cast<std::size_t>(key);
  // Key::Count and values beyond it have no row.
  return i < std::size(kKeyTable) ? kKeyTable[i].name : "?";
}

bool key_types(Key key, char32_t c) {
  const auto i = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) {
    // Letters are contiguous both in Key and in Unicode, so the distance from A carries over:
    // Key::C is 2 on, which accepts 'c' and 'C'.
    const auto offset = static_cast<char32_t>(i - static_cast<int>(Key::A));
    return c == U'a' + offset || c == U'A' + offset;
  }
  // Only the digit itself matches, not the mark that Shift gives on the same key.
  if (key >= Key::Num0 && key <= Key::Num9) return c == U'0' + static_cast<char32_t>(i - static_cast<int>(Key::Num0));
  switch (key) {
    case Key::Space: return c == U' ';
    case Key::Grave: return c == U'`';
    case Key::Slash: return c == U'/';
    case Key::Period: return c == U'.';
    default: return false;
  }
}

int native_key_code(Key key) {
  const auto i = static_cast<std::size_t>(key);
  // 0 is SDL_SCANCODE_UNKNOWN, which no row uses.
  return i < std::size(kKeyTable) ? kKeyTable[i].code : 0;
}

// The modifiers are added in a fixed order, so equal presses give equal text.
std::string chord_text(const KeyPress& press) {
  std::string out;
  if (press.mods.ctrl) out += "ctrl+";
  if (press.mods.shift) out += "shift+";
  if (press.mods.alt) out += "alt+";
  if (press.mods.super) out += "super+";
  return out + key_name(press.key);
}

// Pointer movement and a button merely held down do not count.
bool FrameInput::any_event() const {
  if (!keys.empty() || !repeats.empty() || !text.empty() || !pastes.empty() || !dropped_files.empty() || !ime.empty()) return true;
  if (scroll_x != 0 || scroll_y != 0) return true;
  for (int b = 0; b < 3; ++b) {
    if (pointer.pressed[b] || pointer.released[b]) return true;
  }
  return false;
}

// Matches by scancode and keeps the presses in order; moved ones go behind any repeats already
// there. Without codes the input is left as it is.
void split_repeats(FrameInput& input, const std::vector<int>& native_codes) {
  if (native_codes.empty()) return;
  std::vector<KeyPress> kept;
  for (const KeyPress& k : input.keys) {
    const bool repeated =
        std::find(native_codes.begin(), native_codes.end(), native_key_code(k.key)) != native_codes.end();
    (repeated ? input.repeats : kept).push_back(k);
  }
  input.keys = std::move(kept);
}

// ImGui uses KeyMap to find the KeysDown slot of each named key, and the slots here are scancodes,
// as in the key table. It needs a current ImGui context. The letters serve the text fields'
// editing shortcuts.
void install_key_map() {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// Works by changing the held time that read_frame_input tests for zero: call it after reading, or
// the reader misses the press too. A key already held longer keeps its time.
void hide_key_press_from_toolkit(Key key) {
  ImGuiIO& io = ImGui::GetIO();
  const int code = native_key_code(key);
  if (code < 0 || code >= IM_ARRAYSIZE(io.KeysDown)) return;
  // Held a moment, short of the repeat delay: neither a press nor a repeat.
  if (io.KeysDownDuration[code] == 0.0f) io.KeysDownDuration[code] = 1e-6f;
  // Tab's focus move was asked for when the frame began.
  if (key == Key::Tab) ImGui::NavMoveRequestCancel();
}

// `repeats` and `ime` stay empty here; the presses share one modifier state, taken at the time of
// the call.
FrameInput read_frame_input(std::vector<std::string> dropped_files) {
  FrameInput in;
  const ImGuiIO& io = ImGui::GetIO();
  const Mods mods{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
  for (std::size_t i = 0; i < std::size(kKeyTable); ++i) {
    const int code = kKeyTable[i].code;
    if (code < 0 || code >= IM_ARRAYSIZE(io.KeysDown)) continue;
    // ImGui sets the held time to 0 in the frame a key goes down and adds to it afterwards, so
    // this picks out new presses.
    if (io.KeysDown[code] && io.KeysDownDuration[code] == 0.0f) {
      in.keys.push_back({static_cast<Key>(i), mods});
    }
  }
  for (ImWchar c : io.InputQueueCharacters) vessarin::text::append_utf8(in.text, static_cast<char32_t>(c));
  // Modifiers must match exactly, so ctrl+shift+V is no paste. The clipboard is read only for a
  // paste press, and an empty or unavailable one adds nothing.
  for (const auto& k : in.keys) {
    const bool paste = (k.key == Key::V && k.mods == Mods::ctrl_only()) ||
                       (k.key == Key::Insert && k.mods == Mods{false, true, false, false});
    if (!paste) continue;
    if (const char* clip = ImGui::GetClipboardText(); clip && *clip) in.pastes.emplace_back(clip);
  }
  // ImGui marks a missing mouse with a huge negative position; `position` then stays empty.
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer.position = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
  // ImGui numbers the buttons left, right, middle, the same order Pointer uses.
  for (int b = 0; b < 3; ++b) {
    in.pointer.down[b] = io.MouseDown[b];
    in.pointer.pressed[b] = io.MouseClicked[b];
    in.pointer.released[b] = io.MouseReleased[b];
    in.pointer.double_clicked[b] = io.MouseDoubleClicked[b];
  }
  in.scroll_x = io.MouseWheelH;
  in.scroll_y = io.MouseWheel;
  in.dropped_files = std::move(dropped_files);
  return in;
}

}  // namespace vessarin::ui
