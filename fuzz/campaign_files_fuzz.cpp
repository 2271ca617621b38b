// campaigns.json is written by other instances, edited by hand and may come
// with a repository, and the worktree listing is what git prints about a
// repository's worktrees; both readers meet any bytes. A campaigns file that
// reads must write a text that reads back as the same campaigns and writes
// again unchanged; every name gives a slug that is a usable folder and
// branch name; the listing answers or skips, never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brain/campaign/campaign_file.hpp"
#include "git/worktree/worktree.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto campaigns = brain::campaign::parse_campaign_file(input)) {
    const std::string text = brain::campaign::campaign_file_text(*campaigns);
    const auto again = brain::campaign::parse_campaign_file(text);
    if (!again || *again != *campaigns || brain::campaign::campaign_file_text(*again) != text) std::abort();
  }
  const std::string slug = git::worktree::worktree_slug(input);
  if (slug.empty() || slug.size() > git::worktree::kWorktreeSlugMax || slug.front() == '-' || slug.back() == '-') {
    std::abort();
  }
  for (char c : slug) {
    if (!(c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) std::abort();
  }
  for (const git::worktree::CampaignWorktree& w : git::worktree::parse_campaign_worktrees(input)) {
    if (!w.branch.starts_with(git::worktree::kWorktreeBranchPrefix)) std::abort();
  }
  return 0;
}
