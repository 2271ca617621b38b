// The campaigns file, "campaigns.json" in a project's brain folder:
// {"campaigns": [Campaign, ...]}, oldest first (new campaigns are appended).
//
// Using it:
//   - Read: load_campaigns(root). No lock; never fails: a missing,
//     unreadable or unparsable file is the empty list, and the reader moves
//     nothing.
//   - Change: hold the root's brain write lock from load to save, change
//     the list, then save_campaigns.
//   - save_campaigns never replaces a file it cannot parse (a state a newer
//     version knows, a hand edit): the file is moved aside as
//     "campaigns.json.corrupt-<ms>" and the operator told before the new
//     list is written, so the campaigns it held are never silently lost.
//
// The text: two-space pretty JSON without a final line feed; keys in the
// record's field order; `restartResumePending` only when true, `approach`
// and `modelRoute` only when present; the artifacts and the paused reason
// are null when there is none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/campaign/campaign.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::campaign {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kCampaignsFile = "campaigns.json";

// brain_dir(root) / "campaigns.json".
stdfs::path campaigns_path(const stdfs::path& root);

// The campaigns of a file's text. Strict: a record without `id` or `title`,
// a state or approach outside the tables, a field of the wrong type, a
// duplicate key or a text that is not an object fails the whole file
// (InvalidData naming the fault). A missing `campaigns` is the empty list;
// unknown keys are ignored.
Result<std::vector<Campaign>> parse_campaign_file(std::string_view text);
// The file's text for the list (an empty list is "campaigns": []).
std::string campaign_file_text(const std::vector<Campaign>& campaigns);

// The root's campaigns in file order; empty on any problem (see the top).
std::vector<Campaign> load_campaigns(const stdfs::path& root, const Clock& clock);
std::vector<Campaign> load_campaigns(const stdfs::path& root);

// Replaces the root's campaigns with the list; the caller holds the brain
// write lock. Ensures the brain layout, moves an unparsable current file
// aside (telling `notices`), then writes atomically. Errors: the layout's,
// a file that cannot be read or moved aside (nothing written), the write's;
// the old file stays on any error.
Status save_campaigns(const stdfs::path& root, const std::vector<Campaign>& campaigns, const Clock& clock,
                      const NoticeSink& notices);

// load_campaigns reversed: the newest campaign first.
std::vector<Campaign> load_campaigns_newest_first(const stdfs::path& root, const Clock& clock);

// The root's campaigns newest first, telling a file that exists but cannot
// be read or parsed (the error) apart from no file (no campaigns): readers
// that act on "no live campaign" must not take a damaged file for one.
Result<std::vector<Campaign>> load_campaigns_newest_first_checked(const stdfs::path& root, const Clock& clock);

// The first campaign whose id is exactly `id` (no trimming, no prefix).
std::optional<Campaign> find_campaign(const stdfs::path& root, std::string_view id, const Clock& clock);

}  // namespace vessarin::brain::campaign
