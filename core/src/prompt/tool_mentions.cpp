/*
 * Fits prompt text to the tools a run lacks by walking it from left to right and copying over what
 * may stay. `fit` judges each marked part by its leading tags and then by its words, both against
 * the one name list, which no method changes.
 */
#include "prompt/tool_mentions.hpp"

#include <algorithm>

namespace vessarin::prompt {

namespace {

constexpr std::string_view kPartOpen = "[[";
constexpr std::string_view kPartClose = "]]";

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool names_word(std::string_view text, std::string_view word) {
  // An empty name would otherwise match in an empty text.
  if (word.empty()) return false;
  // A rejected hit moves the search on by one character: for "Read" in "Reader Read", position 0
  // fails on the "e" after it and 7 passes.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]))) return true;
  }
  return false;
}

}  // namespace

bool WithheldTools::withholds(std::string_view tool) const {
  return std::find(names_.begin(), names_.end(), tool) != names_.end();
}

bool WithheldTools::named_in(std::string_view text) const {
  return std::any_of(names_.begin(), names_.end(), [text](const std::string& name) { return names_word(text, name); });
}

std::string WithheldTools::fit(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find(kPartOpen);
    // An opening mark without a closing one leaves the rest copied unchanged, brackets included.
    const std::size_t close = open == std::string_view::npos ? open : text.find(kPartClose, open);
    if (close == std::string_view::npos) {
      out += text;
      break;
    }
    out += text.substr(0, open);
    std::string_view part = text.substr(open + kPartOpen.size(), close - open - kPartOpen.size());
    bool keep = true;
    // Every tag is stripped, even after one has ruled the part out.
    while (part.starts_with('@')) {
      const std::size_t blank = part.find(' ');
      if (blank == std::string_view::npos) break;
      if (withholds(part.substr(1, blank - 1))) keep = false;
      part.remove_prefix(blank + 1);
    }
    if (keep && !named_in(part)) out += part;
    text.remove_prefix(close + kPartClose.size());
  }
  return out;
}

}  // namespace vessarin::prompt
