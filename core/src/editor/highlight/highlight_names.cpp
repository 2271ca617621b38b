/*
 * Finds theme colours through two parallel tables, names and dark/light colour pairs, matched by
 * index alone. The exact-name lookup is the single place that reads the colour table; the full
 * list and the capture lookup both go through it. The tables are constant, so lookups keep no
 * state between calls.
 */
#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight {

namespace {

// Both values are 0xRRGGBB without alpha; Rgba::rgb splits them and adds 255, so 0x9CDCFE becomes
// 156, 220, 254, 255.
struct NamedColors {
  std::uint32_t dark;
  std::uint32_t light;
};

// The colours of HIGHLIGHT_NAMES, index by index.
constexpr std::array<NamedColors, kHighlightNameCount> kColors = {{
    {0x9CDCFE, 0x001080},  // attribute
    {0x6A9955, 0x008000},  // comment
    {0xB5CEA8, 0x098658},  // constant
    {0x569CD6, 0x0000FF},  // constant.builtin
    {0x4EC9B0, 0x267F99},  // constructor
    {0xD7BA7D, 0xEE0000},  // escape
    {0xDCDCAA, 0x795E26},  // function
    {0xDCDCAA, 0x795E26},  // function.builtin
    {0xDCDCAA, 0x795E26},  // function.macro
    {0x569CD6, 0x0000FF},  // keyword
    {0x4EC9B0, 0x267F99},  // label
    {0x4EC9B0, 0x267F99},  // module
    {0xB5CEA8, 0x098658},  // number
    {0x9CDCFE, 0x001080},  // property
    {0x569CD6, 0x0000FF},  // punctuation.special
    {0xCE9178, 0xA31515},  // string
    {0xD7BA7D, 0xEE0000},  // string.escape
    {0xCE9178, 0xA31515},  // string.special
    {0x569CD6, 0x800000},  // tag
    {0x4EC9B0, 0x267F99},  // type
    {0x4EC9B0, 0x267F99},  // type.builtin
    {0x569CD6, 0x0000FF},  // variable.builtin
    {0x9CDCFE, 0x001080},  // variable.parameter
    {0x569CD6, 0x0000FF},  // text.title
    {0xCE9178, 0xA31515},  // text.literal
    {0x4EC9B0, 0x267F99},  // text.uri
    {0x4EC9B0, 0x267F99},  // text.reference
}};

}  // namespace

// The order is a contract: kColors is read with the same index, and fit_highlight_name returns
// positions in this array. Insert or move an entry in both tables together, or every later name
// takes its neighbour's colour.
const std::array<std::string_view, kHighlightNameCount> HIGHLIGHT_NAMES = {
    "attribute",         "comment",      "constant",         "constant.builtin", "constructor",
    "escape",            "function",     "function.builtin", "function.macro",   "keyword",
    "label",             "module",       "number",           "property",         "punctuation.special",
    "string",            "string.escape", "string.special",  "tag",              "type",
    "type.builtin",      "variable.builtin", "variable.parameter", "text.title", "text.literal",
    "text.uri",          "text.reference",
};

std::optional<Rgba> highlight_color(std::string_view name, bool dark) {
  for (std::size_t i = 0; i < kHighlightNameCount; ++i) {
    if (HIGHLIGHT_NAMES[i] == name) return Rgba::rgb(dark ? kColors[i].dark : kColors[i].light);
  }
  return std::nullopt;
}

std::array<Rgba, kHighlightNameCount> highlight_colors(bool dark) {
  std::array<Rgba, kHighlightNameCount> out{};
  for (std::size_t i = 0; i < kHighlightNameCount; ++i) {
    out[i] = highlight_color(HIGHLIGHT_NAMES[i], dark).value_or(dark ? kDefaultTextDark : kDefaultTextLight);
  }
  return out;
}

// Cuts the last segment after each miss: "keyword.control.import" and "keyword.control" are
// unknown, then "keyword" matches. Each turn shortens the name, so the loop ends, at the latest
// when no dot is left; an empty name gives none.
std::optional<Rgba> capture_color(std::string_view capture_name, bool dark) {
  std::string_view name = capture_name;
  while (true) {
    if (auto color = highlight_color(name, dark)) return color;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    name = name.substr(0, dot);
  }
}

}  // namespace vessarin::editor::highlight
