// The review queue's items: everything in the open project that waits for a
// person (questions, merges, findings, automation results, stuck or paused
// campaigns and automations), their texts, where a click leads, the order
// they are listed in, and the part read from files that a blocking-pool job
// builds at most every 0.75 s. Plain code over plain inputs; the panel turns
// its chats into `ChannelSummary`s (agent_panel/hosts/review_controls.hpp).
// The chips and windows that draw them are `review_window.hpp`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <initializer_list>
#include <variant>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "ui/color.hpp"
#include "util/channel.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::review_queue {

// One value for a hole of `fill_holes`: text as it is, a whole number in decimal.
struct HoleArg {
  std::string text;
  HoleArg(std::string_view v) : text(v) {}
  HoleArg(const std::string& v) : text(v) {}
  HoleArg(const char* v) : text(v) {}
  template <class T>
    requires std::is_integral_v<T>
  HoleArg(T v) : text(std::to_string(v)) {}
};
// `pattern` with each "{}" replaced by the next value (a hole without one stays).
std::string fill_holes_list(std::string_view pattern, std::initializer_list<HoleArg> values);
template <class... A>
std::string fill_holes(std::string_view pattern, const A&... values) {
  return fill_holes_list(pattern, {HoleArg(values)...});
}

// The short form of an id in labels: the trimmed id when shorter than 13
// bytes; else "…" and the first 8 bytes of the part after the last "_" when
// that part is longer than 5; else the first 8 bytes and "…" (never a cut
// inside a multi-byte character).
std::string short_id_label(std::string_view id);

enum class ReviewKind : std::uint8_t {
  Ask = 0,
  Dispatch = 1,
  CampaignReview = 2,
  CampaignStuck = 3,
  Merge = 4,
  AiReview = 5,
  Automation = 6,
  AutomationResult = 7,
};
std::string_view review_kind_label(ReviewKind kind);
ui::Color32 review_kind_color(ReviewKind kind);
int review_kind_priority(ReviewKind kind);
// Asks, dispatch asks and stuck campaigns turn the Review chip amber.
bool review_kind_urgent(ReviewKind kind);

// Where a click on an item leads.
namespace target {
struct Focused {
  bool operator==(const Focused&) const = default;
};
struct Channel {
  std::uint64_t channel_id = 0;
  bool operator==(const Channel&) const = default;
};
// A chat a dispatch opened, by its dispatch id.
struct Dispatch {
  std::string handle;
  bool operator==(const Dispatch&) const = default;
};
struct Campaign {
  std::string id;
  bool operator==(const Campaign&) const = default;
};
struct Mission {
  std::string id;
  bool operator==(const Mission&) const = default;
};
struct SourceControl {
  bool operator==(const SourceControl&) const = default;
};
// The automations file that came with the project, waiting for approval.
struct AutomationApproval {
  bool operator==(const AutomationApproval&) const = default;
};
}  // namespace target
using ReviewTarget = std::variant<target::Focused, target::Channel, target::Dispatch, target::Campaign, target::Mission,
                                  target::SourceControl, target::AutomationApproval>;

struct ReviewItem {
  ReviewTarget target;
  std::string id;  // unique within the list
  std::string title;
  std::string source;
  std::optional<std::string> related_mission;
  std::optional<std::string> related_campaign;
  ReviewKind kind = ReviewKind::Ask;
  bool operator==(const ReviewItem&) const = default;
};

// a before b: smaller priority, then smaller title, then smaller id (bytes).
bool review_item_before(const ReviewItem& a, const ReviewItem& b);

// One chat as the builder reads it.
struct ChannelSummary {
  std::optional<std::string> dispatch_handle;
  std::string label;
  std::optional<std::string> question;
  std::optional<std::string> mission_id;
  std::optional<std::string> mission_title;
  std::uint64_t channel_id = 0;
  bool focused = false;
};
// "{name} · {role}" or "{name} · {role} · {mission title}": the name is the
// agent's display name, else "Console" for the lead chat and "Chat" for
// another; the role "focused", "dispatch" or "background".
std::string channel_label(const std::optional<std::string>& agent_name, bool is_lead, bool focused,
                          bool has_dispatch, const std::optional<std::string>& mission_title);

// The question as an item's title: whole up to 96 characters, else its first
// 47 and last 48 around "…"; "Waiting for your answer" when empty.
std::string ask_title(std::string_view question);

// A mission run waiting to be merged back.
struct MergeWaiting {
  std::string mission_id;
  std::string mission_title;
};

// What a build reads besides the file part.
struct ReviewSources {
  std::vector<ChannelSummary> channels;  // the foreground chat first
  std::vector<MergeWaiting> merges;
  std::size_t review_findings = 0;
  const std::deque<ReviewItem>* automation_results = nullptr;
  const std::vector<ReviewItem>* file_items = nullptr;  // campaigns and automations
};
// The sorted list (a stable sort: equal items keep the order asks, merges,
// findings, results, file items).
std::vector<ReviewItem> build_review_items(const ReviewSources& sources);

// The campaign and automation items of `workspace` (reads files and lists
// the worktrees of campaigns in review: never on the UI thread). A file that
// cannot be read gives no items.
std::vector<ReviewItem> build_file_items(const std::filesystem::path& workspace,
                                         const std::shared_ptr<brain::missions::MissionEngine>& missions,
                                         bool agent_handles_campaigns, const Clock& clock);

inline constexpr std::size_t kAutomationResultLimit = 12;
inline constexpr double kFileItemsMaxAge = 0.75;

// The file part: the last job's items and when that job began; one job at
// a time, started when the items are 0.75 s old (or dropped).
struct FileItemsCache {
  struct Answer {
    std::uint64_t generation = 0;
    std::vector<ReviewItem> items;
  };
  std::optional<double> built_at;
  std::vector<ReviewItem> items;
  bool job_running = false;
  std::optional<std::filesystem::path> workspace;  // of `items`
  std::uint64_t generation = 0;  // a drop or another workspace moves it: older answers are ignored
  ChannelPtr<Answer> answers = make_channel<Answer>();
};

// The review queue's state in the panel: both windows, the notice, the file
// part and the automation results (newest first, at most 12).
struct ReviewPanelState {
  bool review_queue_open = false;
  bool command_center_open = false;
  bool review_show_all = false;
  std::optional<std::pair<float, float>> review_window_pos;
  std::optional<std::pair<float, float>> command_center_pos;
  std::optional<std::string> review_notice;
  bool open_source_control = false;
  FileItemsCache cache;
  std::deque<ReviewItem> automation_results;
  // Drops the file part: the next build starts a job at once.
  void drop_cache();
  // Puts a result at the front, drops results past 12, drops the file part.
  void push_automation_result(ReviewItem item);
};

// Takes the answers that arrived; true when one was taken.
bool take_file_items(FileItemsCache& cache);
// Whether a job should start now for `workspace` (none: the part is empty).
bool file_items_due(const FileItemsCache& cache, const std::optional<std::filesystem::path>& workspace, double now);

// What the panel looks at: a mission or a campaign, by id.
struct PanelFocus {
  enum class Kind : std::uint8_t { Mission, Campaign };
  Kind kind = Kind::Mission;
  std::string id;
  bool operator==(const PanelFocus&) const = default;
};

}  // namespace vessarin::review_queue
