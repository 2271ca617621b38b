/*
 * Turns the campaign list into JSON text and back, and loads and saves it for a workspace root.
 * Reading goes from the file's text through parse_campaign_file to campaign_from_json for each
 * record, and one bad record rejects the whole text. The plain loaders turn that failure into an
 * empty list, while the checked loader passes it on. Saving prepares the folder, deals with a
 * damaged current file, then replaces the file atomically. No lock is taken here, so a caller that
 * changes the list must hold the brain write lock from load to save.
 */
#include "brain/campaign/campaign_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::brain::campaign {

namespace {

Error campaign_file_fault(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

struct StateRow {
  CampaignState state;
  std::string_view text;
  std::string_view name;
};

// Indexed by the enum's numeric value, so the rows must stand in CampaignState order: Paused is 2
// and picks the third row. A new state needs its row at the same position, or every later state
// gets the wrong text.
constexpr StateRow kStates[] = {
    {CampaignState::Planning, "planning", "Planning"},
    {CampaignState::Running, "running", "Running"},
    {CampaignState::Paused, "paused", "Paused"},
    {CampaignState::ReadyForReview, "ready-for-review", "ReadyForReview"},
    {CampaignState::Promoting, "promoting", "Promoting"},
    {CampaignState::Done, "done", "Done"},
    {CampaignState::Aborted, "aborted", "Aborted"},
};

// Precondition: `state` is one of the declared enumerators; the index is not checked.
const StateRow& state_row(CampaignState state) { return kStates[static_cast<std::size_t>(state)]; }

// `name` is the record's place in the file and prefixes the errors made here, as in `campaigns[2]:
// "status" is not a campaign state`. Fields with a default are read into optionals first, so that
// an absent key can be told from a given value.
Result<Campaign> campaign_from_json(const Json& value, const std::string& name) {
  json::RecordReader r(value, name);
  Campaign c;
  std::optional<std::string> goal, status, approach, created_at;
  std::optional<bool> auto_run, resume_pending;
  r.required("id", c.id);
  r.required("title", c.title);
  r.optional("goal", goal);
  r.optional("planArtifact", c.plan_artifact);
  r.optional("reportArtifact", c.report_artifact);
  r.optional("status", status);
  r.optional("autoRun", auto_run);
  r.optional("restartResumePending", resume_pending);
  r.optional("approach", approach);
  r.optional("pausedReason", c.paused_reason);
  r.optional("modelRoute", c.model_route);
  r.optional("createdAt", created_at);
  // The reader is asked once, after every field has been requested; nothing read above may be used
  // before this check.
  if (!r.ok()) return r.error();
  c.goal = goal.value_or(std::string());
  c.created_at = created_at.value_or(std::string());
  c.auto_run = auto_run.value_or(false);
  c.restart_resume_pending = resume_pending.value_or(false);
  // A missing status leaves the record at Planning, but an unknown text is an error. Falling back
  // to Planning would let the next save overwrite a state this code does not know.
  if (status) {
    const auto state = parse_campaign_state(*status);
    if (!state) return campaign_file_fault(name + ": \"status\" is not a campaign state");
    c.status = *state;
  }
  if (approach) {
    const auto parsed = parse_campaign_approach(*approach);
    if (!parsed) return campaign_file_fault(name + ": \"approach\" is not a campaign approach");
    c.approach = *parsed;
  }
  return c;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json campaign_to_json(const Campaign& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["title"] = c.title;
  out["goal"] = c.goal;
  out["planArtifact"] = optional_text(c.plan_artifact);
  out["reportArtifact"] = optional_text(c.report_artifact);
  out["status"] = std::string(campaign_state_text(c.status));
  out["autoRun"] = c.auto_run;
  // Leaving out false loses nothing: the reader turns a missing key back into false.
  if (c.restart_resume_pending) out["restartResumePending"] = true;
  if (c.approach) out["approach"] = std::string(campaign_approach_text(*c.approach));
  out["pausedReason"] = optional_text(c.paused_reason);
  if (c.model_route) out["modelRoute"] = *c.model_route;
  out["createdAt"] = c.created_at;
  return out;
}

// The file as it stands before a save: parsable (or absent), or moved aside
// with the operator told. An error means nothing may be written.
Status keep_unparsable_campaigns(const stdfs::path& root, const Clock& clock, const NoticeSink& notices) {
  const stdfs::path file = campaigns_path(root);
  auto text = read_to_string_with_retry(file, clock);
  // No file means nothing to preserve, so a first save goes straight on.
  if (!text && text.error().kind == ErrorKind::NotFound) return {};
  // Text that is not UTF-8 is damaged content; any other read error leaves
  // the file as it is and the save undone.
  if (!text && text.error().kind != ErrorKind::InvalidData) {
    return Error(text.error().kind, "The campaigns file " + file.string() + " cannot be read (" +
                                        text.error().message + "); the campaigns are not saved.");
  }
  // A read that failed on invalid UTF-8 is carried over as a failed parse, so both kinds of damage
  // take the same move-aside path below.
  const Result<std::vector<Campaign>> parsed =
      text ? parse_campaign_file(*text) : Result<std::vector<Campaign>>(text.error());
  if (parsed) return {};
  // Must happen before the caller writes, because the atomic write replaces whatever stands at
  // this path.
  auto moved = fs::move_aside_corrupt(file, clock);
  if (!moved) {
    std::string message = "The campaigns file " + file.string() + " cannot be read (" + parsed.error().message +
                          ") and could not be moved aside (" + moved.error().message +
                          "); the campaigns are not saved until it is repaired.";
    notices.notify(message);
    // The error stops save_campaigns before its write, so the damaged file keeps its place and
    // content.
    return campaign_file_fault(std::move(message));
  }
  notices.notify("The campaigns file " + file.string() + " could not be read (" + parsed.error().message +
                 "); it was moved aside to " + moved->string() + " and the campaigns were saved in its place.");
  return {};
}

}  // namespace

std::string_view campaign_state_text(CampaignState state) { return state_row(state).text; }

std::string_view campaign_state_name(CampaignState state) { return state_row(state).name; }

std::optional<CampaignState> parse_campaign_state(std::string_view text) {
  for (const StateRow& row : kStates) {
    if (row.text == text) return row.state;
  }
  return std::nullopt;
}

std::string_view campaign_approach_text(CampaignApproach approach) {
  return approach == CampaignApproach::Serial ? "serial" : "isolated";
}

std::optional<CampaignApproach> parse_campaign_approach(std::string_view text) {
  if (text == "serial") return CampaignApproach::Serial;
  if (text == "isolated") return CampaignApproach::Isolated;
  return std::nullopt;
}

stdfs::path campaigns_path(const stdfs::path& root) { return brain_dir(root) / kCampaignsFile; }

Result<std::vector<Campaign>> parse_campaign_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return campaign_file_fault("campaigns file is not a JSON object");
  auto it = doc->find("campaigns");
  // An object without the key is a valid empty file; a key holding something other than a list,
  // null included, is a fault.
  if (it == doc->end()) return std::vector<Campaign>{};
  if (!it->is_array()) return campaign_file_fault("campaigns file: \"campaigns\" is not a list");
  std::vector<Campaign> out;
  out.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    auto campaign = campaign_from_json((*it)[i], "campaigns[" + std::to_string(i) + "]");
    // No partial list is returned: saved back, it would erase the rejected record from the file.
    if (!campaign) return campaign.error();
    out.push_back(std::move(*campaign));
  }
  return out;
}

std::string campaign_file_text(const std::vector<Campaign>& campaigns) {
  // Made an array explicitly, since a default Json is null: an empty list would then be written as
  // null, which parse_campaign_file rejects.
  Json list = Json::array();
  for (const Campaign& c : campaigns) list.push_back(campaign_to_json(c));
  Json file = Json::object();
  file["campaigns"] = std::move(list);
  return json::dump_pretty(file);
}

std::vector<Campaign> load_campaigns(const stdfs::path& root, const Clock& clock) {
  auto text = read_to_string_with_retry(campaigns_path(root), clock);
  // Unreadable and absent look the same from here on, so an empty result does not prove that there
  // are no campaigns.
  if (!text) return {};
  auto parsed = parse_campaign_file(*text);
  if (!parsed) return {};
  return std::move(*parsed);
}

std::vector<Campaign> load_campaigns(const stdfs::path& root) { return load_campaigns(root, system_clock()); }

// The order matters: the layout comes first because the later steps work inside the brain folder,
// and the current file is examined before it is replaced. Each step runs only if the one before it
// succeeded.
Status save_campaigns(const stdfs::path& root, const std::vector<Campaign>& campaigns, const Clock& clock,
                      const NoticeSink& notices) {
  if (auto layout = ensure_brain_layout(root, clock); !layout) return layout;
  if (auto kept = keep_unparsable_campaigns(root, clock, notices); !kept) return kept;
  return write_file_atomically(campaigns_path(root), campaign_file_text(campaigns), clock);
}

Result<std::vector<Campaign>> load_campaigns_newest_first_checked(const stdfs::path& root, const Clock& clock) {
  const stdfs::path file = campaigns_path(root);
  // Only a file that is not there means no campaigns. One that cannot be
  // looked at (a folder without access, a link to nothing) may well list
  // live campaigns, and taking it for none would offer their worktrees for
  // removal.
  auto absent = [&file]() -> Result<bool> {
    std::error_code ec;
    const stdfs::file_status link = stdfs::symlink_status(file, ec);
    // A missing file may set `ec` too, so that one code is let through and answered by the file
    // type below. Any other code means the look itself failed, and the answer is unknown rather
    // than "absent".
    if (ec && ec != std::errc::no_such_file_or_directory) {
      const ErrorKind kind = ec == std::errc::permission_denied ? ErrorKind::PermissionDenied : ErrorKind::Io;
      return Error(kind, file.string() + ": " + ec.message(), ec.value());
    }
    return link.type() == stdfs::file_type::not_found;
  };
  auto gone = absent();
  if (!gone) return gone.error();
  if (*gone) return std::vector<Campaign>{};
  auto text = read_to_string_with_retry(file, clock);
  if (!text) {
    // Removed between the look and the read: absent after all.
    if (text.error().kind == ErrorKind::NotFound) {
      // The second look separates two causes of NotFound. If the entry has gone, there are no
      // campaigns; if it is a link whose target is missing, the entry is still there and the read
      // error is returned.
      if (auto now_gone = absent(); now_gone && *now_gone) return std::vector<Campaign>{};
    }
    return text.error();
  }
  auto parsed = parse_campaign_file(*text);
  if (!parsed) return parsed.error();
  // New campaigns are appended to the file, so reversing the list puts the newest first.
  std::reverse(parsed->begin(), parsed->end());
  return std::move(*parsed);
}

std::vector<Campaign> load_campaigns_newest_first(const stdfs::path& root, const Clock& clock) {
  // Built on the lenient loader: a damaged file gives an empty list here, unlike in the checked
  // form.
  std::vector<Campaign> campaigns = load_campaigns(root, clock);
  std::reverse(campaigns.begin(), campaigns.end());
  return campaigns;
}

std::optional<Campaign> find_campaign(const stdfs::path& root, std::string_view id, const Clock& clock) {
  // The loaded list is a temporary that lives until the loop ends, so the match can be moved out
  // of it. The caller gets its own record, and changing it does not touch the file.
  for (Campaign& c : load_campaigns(root, clock)) {
    if (c.id == id) return std::move(c);
  }
  return std::nullopt;
}

}  // namespace vessarin::brain::campaign
