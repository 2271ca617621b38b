// What the GitHub CLI prints reaches the tools as outside input: a pull
// request or a list of them, a repository list, the created-PR output and the
// sign-in status. Every reader must answer or refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git/base/github_cli.hpp"
#include "tools/github/pr_tools.hpp"
#include "util/json.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)git::auth_status_account(input);
  (void)tools::github::pull_request_url(input);
  (void)tools::github::parse_repo_list(input);
  auto doc = json::parse(input);
  if (!doc) return 0;
  if (doc->is_array()) {
    for (const Json& item : *doc) (void)tools::github::parse_pull_request(item);
  } else {
    (void)tools::github::parse_pull_request(*doc);
  }
  return 0;
}
