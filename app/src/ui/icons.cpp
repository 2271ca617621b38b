/*
 * Turns icons into table names, UTF-8 text and labels.
 */
#include "ui/icons.hpp"

#include "util/text.hpp"

namespace vessarin::ui {

std::string_view icon_name(Icon icon) {
  // The table generates the cases, so two entries sharing a code point would not compile.
  switch (icon) {
#define VESSARIN_ICON_NAME(name, code) \
  case Icon::name:                     \
    return #name;
    VESSARIN_ICONS(VESSARIN_ICON_NAME)
#undef VESSARIN_ICON_NAME
  }
  // Reached only by values outside the table.
  return {};
}

std::string icon_text(Icon icon) {
  std::string out;
  text::append_utf8(out, code_point(icon));
  return out;
}

std::string icon_label(Icon icon, std::string_view text) {
  std::string out = icon_text(icon);
  out += "  ";
  out += text;
  return out;
}

}  // namespace vessarin::ui
