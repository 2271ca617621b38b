// Shell commands are written by the model: the word and segment splitter, the
// catastrophic guards, the network check, the risk classes and the allow-list
// match take arbitrary bytes. None of them may fail, and a risk is always one
// of the fixed phrases.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "shell/command_words.hpp"

using namespace vessarin::shell;

namespace {

bool known_risk(std::string_view risk) {
  for (auto phrase : {kRiskNetwork, kRiskPrivileges, kRiskDeletes, kRiskSystemConfig, kRiskKills, kRiskGitState,
                      kNetworkFetchInstall}) {
    if (risk == phrase) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t pos = 0; pos < input.size(); ++pos) {
    if (white_space_length(input, pos) > input.size() - pos) std::abort();
  }
  for (auto segment : command_segments(input)) {
    for (auto word : command_words(segment)) {
      if (word.empty()) std::abort();
      (void)program_word(word);
      (void)is_assignment_word(word);
    }
  }
  (void)strip_white_space(input);
  if (auto risk = classify_command_risk(input); risk && !known_risk(*risk)) std::abort();
  if (auto network = detect_network_command(input); network && !known_risk(*network)) std::abort();
  (void)catastrophic_reason(input);
  // The allow-list: the first line holds the entries (split at ','), the rest
  // is the command.
  std::size_t nl = input.find('\n');
  if (nl != std::string_view::npos) {
    std::vector<std::string> entries;
    std::string_view list = input.substr(0, nl);
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      entries.emplace_back(list.substr(start, comma - start));
      start = comma + 1;
    }
    (void)command_allowlisted(input.substr(nl + 1), entries);
  }
  return 0;
}
