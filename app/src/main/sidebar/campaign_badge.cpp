/*
 * Counts the campaigns that are ready for review, loading the board again only when the stamps of
 * its two JSON files differ from those kept at the last load.
 */
#include "main/sidebar/campaign_badge.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "brain/campaign/campaign_file.hpp"
#include "brain/layout.hpp"

namespace vessarin::app {

namespace {

BoardFileStamps::File board_file_stamp(const stdfs::path& file) {
  BoardFileStamps::File out;
  std::error_code ec;
  const stdfs::file_time_type written = stdfs::last_write_time(file, ec);
  // A missing file, or one whose time can't be read, keeps the default stamp and throws nothing.
  if (ec) return out;
  out.exists = true;
  out.written = written;
  return out;
}

}  // namespace

BoardFileStamps board_file_stamps(const stdfs::path& root) {
  const stdfs::path brain = brain::brain_dir(root);
  BoardFileStamps out;
  out.root = root;
  out.quests = board_file_stamp(brain / "quests.json");
  out.campaigns = board_file_stamp(brain / "campaigns.json");
  return out;
}

bool ReadyCampaigns::refresh_if_changed(const stdfs::path& root) {
  // Stamped before the load: a write landing during it then differs from the kept stamps and
  // causes another load.
  BoardFileStamps now = board_file_stamps(root);
  if (loaded_ && *loaded_ == now) return false;
  const std::vector<brain::campaign::Campaign> campaigns = brain::campaign::load_campaigns(root);
  count_ = static_cast<std::uint64_t>(std::count_if(campaigns.begin(), campaigns.end(), [](const auto& c) {
    return c.status == brain::campaign::CampaignState::ReadyForReview;
  }));
  loaded_ = std::move(now);
  return true;
}

}  // namespace vessarin::app
