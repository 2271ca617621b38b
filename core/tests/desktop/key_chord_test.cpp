#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/x11/key_chord.hpp"

namespace vessarin::platform::x11 {
namespace {

TEST(KeyChord, ParsesChordsInOrder) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> modifiers;
    std::uint32_t key;
  };
  const Case cases[] = {
      {"ctrl+shift+t", {XK_Control_L, XK_Shift_L}, XK_t},
      {" Ctrl + S ", {XK_Control_L}, XK_s},
      {"ctrl+s", {XK_Control_L}, XK_s},
      {"a", {}, XK_a},
      {"A", {}, XK_a},
      {"7", {}, XK_7},
      {"f12", {}, XK_F12},
      {"F1", {}, XK_F1},
      {"f01", {}, XK_F1},
      {"f24", {}, XK_F24},
      {"enter", {}, XK_Return},
      {"Return", {}, XK_Return},
      {"esc", {}, XK_Escape},
      {"backspace", {}, XK_BackSpace},
      {"spacebar", {}, XK_space},
      {"pgdn", {}, XK_Next},
      {"PageUp", {}, XK_Prior},
      {"alt+left", {XK_Alt_L}, XK_Left},
      {"option+tab", {XK_Alt_L}, XK_Tab},
      {"cmd+del", {XK_Super_L}, XK_Delete},
      {"super+ins", {XK_Super_L}, XK_Insert},
      {"control+meta+win+home", {XK_Control_L, XK_Super_L, XK_Super_L}, XK_Home},
      {"ctrl++a", {XK_Control_L}, XK_a},  // empty pieces are dropped
  };
  for (const Case& c : cases) {
    auto chord = parse_key_chord(c.text);
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.error().message;
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->key, c.key) << c.text;
  }
}

TEST(KeyChord, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "empty key chord"},
      {" + + ", "empty key chord"},
      {"ctrl++", "unknown key 'ctrl'"},
      {"hyper+a", "unknown modifier 'hyper'"},
      {"CTRL+Hyper+a", "unknown modifier 'hyper'"},
      {"f25", "unknown key 'f25'"},
      {"F0", "unknown key 'F0'"},
      {"fx", "unknown key 'fx'"},
      {"f+1x", "unknown modifier 'f'"},
      {"ctrl+ é ", "unknown key 'é'"},
      {"ctrl+😀", "unknown key '😀'"},
      {"shift+ab", "unknown key 'ab'"},
  };
  for (const Case& c : cases) {
    auto chord = parse_key_chord(c.text);
    ASSERT_FALSE(chord.ok()) << c.text;
    EXPECT_EQ(chord.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vessarin::platform::x11
