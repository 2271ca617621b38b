/*
 * Turns chats, waiting merges, review findings, automation results and workspace files into one
 * sorted list, and keeps the cache behind the file part. The slow half, build_file_items, belongs
 * in a background job whose answer comes over the cache's channel: file_items_due says when to
 * start one, and take_file_items stores its answer. build_review_items then joins the stored items
 * with the live ones and reads no files itself. drop_cache raises the generation, so an answer
 * begun under an older one is thrown away.
 */
#include "review_queue/review_items.hpp"

#include <algorithm>
#include <utility>

#include "brain/base/automations.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "git/worktree/worktree.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::review_queue {

using namespace vessarin::text;

namespace {

// A cut title is again exactly 96 characters: 47 from the head, one for the ellipsis and 48 from
// the tail. Change the three together.
constexpr std::size_t kAskTitleChars = 96;
constexpr std::size_t kAskHeadChars = 47;
constexpr std::size_t kAskTailChars = 48;

std::string reviewq_trimmed(std::string_view s) { return std::string(trim(s)); }

}  // namespace

// Scans the pattern once and copies values in whole, so a "{}" inside a title or reason is never
// taken for a hole. Values left over are ignored. "ask:{}:{}" with 7 and Ask gives "ask:7:Ask".
std::string fill_holes_list(std::string_view pattern, std::initializer_list<HoleArg> values) {
  std::string out;
  auto next = values.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (next != values.end() && pattern.compare(i, 2, "{}") == 0) {
      out += next->text;
      ++next;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// "campaign_1a2b3c4d5e" gives "…1a2b3c4d". "mission_alpha" has 13 bytes but a tail of only 5, so
// it falls through to "mission_…". Two ids can share a label, so item ids and targets carry the
// full id.
std::string short_id_label(std::string_view id) {
  const std::string_view t = trim(id);
  if (t.size() < 13) return std::string(t);
  auto first8 = [](std::string_view s) { return std::string(s.substr(0, floor_char_boundary(s, std::min<std::size_t>(8, s.size())))); };
  const std::size_t underscore = t.rfind('_');
  if (underscore != std::string_view::npos) {
    const std::string_view tail = t.substr(underscore + 1);
    if (tail.size() > 5) return "\u2026" + first8(tail);
  }
  return first8(t) + "\u2026";
}

std::string_view review_kind_label(ReviewKind kind) {
  switch (kind) {
    case ReviewKind::Ask: return "Ask";
    case ReviewKind::Dispatch: return "Dispatch";
    case ReviewKind::CampaignReview: return "Campaign review";
    case ReviewKind::CampaignStuck: return "Campaign stuck";
    case ReviewKind::Merge: return "Merge";
    case ReviewKind::AiReview: return "AI review";
    case ReviewKind::Automation: return "Automation";
    case ReviewKind::AutomationResult: return "Automation result";
  }
  return "Ask";
}

ui::Color32 review_kind_color(ReviewKind kind) {
  switch (kind) {
    case ReviewKind::Ask:
    case ReviewKind::Dispatch:
    case ReviewKind::AiReview: return widgets::kCyan;
    case ReviewKind::CampaignReview: return widgets::kLavender;
    case ReviewKind::CampaignStuck: return widgets::kRed;
    case ReviewKind::Merge:
    case ReviewKind::Automation: return widgets::kAmber;
    case ReviewKind::AutomationResult: return widgets::kGreen;
  }
  return widgets::kCyan;
}

// The order differs from the enum's own numbers: CampaignStuck is 3 there but ranks 2, and
// CampaignReview is 2 there but ranks 4. Sorting must therefore go through this function and not
// compare kinds directly.
int review_kind_priority(ReviewKind kind) {
  switch (kind) {
    case ReviewKind::Ask: return 0;
    case ReviewKind::Dispatch: return 1;
    case ReviewKind::CampaignStuck: return 2;
    case ReviewKind::Merge: return 3;
    case ReviewKind::CampaignReview: return 4;
    case ReviewKind::AiReview: return 5;
    case ReviewKind::Automation: return 6;
    case ReviewKind::AutomationResult: return 7;
  }
  return 7;
}

bool review_kind_urgent(ReviewKind kind) {
  return kind == ReviewKind::Ask || kind == ReviewKind::Dispatch || kind == ReviewKind::CampaignStuck;
}

// The id settles equal titles, which keeps rows from changing places between rebuilds. Titles
// compare byte by byte, so "10 files" sorts before "9 files".
bool review_item_before(const ReviewItem& a, const ReviewItem& b) {
  const int pa = review_kind_priority(a.kind);
  const int pb = review_kind_priority(b.kind);
  if (pa != pb) return pa < pb;
  if (a.title != b.title) return a.title < b.title;
  return a.id < b.id;
}

std::string channel_label(const std::optional<std::string>& agent_name, bool is_lead, bool focused,
                          bool has_dispatch, const std::optional<std::string>& mission_title) {
  const std::string name = agent_name ? *agent_name : (is_lead ? "Console" : "Chat");
  const char* role = focused ? "focused" : (has_dispatch ? "dispatch" : "background");
  if (mission_title) return fill_holes("{} \u00b7 {} \u00b7 {}", name, role, *mission_title);
  return fill_holes("{} \u00b7 {}", name, role);
}

std::string ask_title(std::string_view question) {
  if (question.empty()) return "Waiting for your answer";
  if (char_count(question) <= kAskTitleChars) return std::string(question);
  return std::string(take_chars(question, kAskHeadChars)) + "\u2026" +
         std::string(take_last_chars(question, kAskTailChars));
}

std::vector<ReviewItem> build_review_items(const ReviewSources& in) {
  std::vector<ReviewItem> out;
  for (const ChannelSummary& s : in.channels) {
    // Only a missing question skips the chat. An empty one still makes an item, and ask_title
    // gives it the waiting text.
    if (!s.question) continue;
    ReviewItem item;
    // Focus wins over a dispatch handle, so the chat in front is listed as a plain ask. The handle
    // is read below only when this is true, never while it is empty.
    const bool dispatch = !s.focused && s.dispatch_handle.has_value();
    item.kind = dispatch ? ReviewKind::Dispatch : ReviewKind::Ask;
    if (s.focused) {
      item.target = target::Focused{};
    } else if (dispatch) {
      item.target = target::Dispatch{*s.dispatch_handle};
    } else {
      item.target = target::Channel{s.channel_id};
    }
    item.title = ask_title(*s.question);
    item.id = fill_holes("ask:{}:{}", s.channel_id, dispatch ? "Dispatch" : "Ask");
    item.source = s.label;
    item.related_mission = s.mission_id;
    out.push_back(std::move(item));
  }
  for (const MergeWaiting& m : in.merges) {
    ReviewItem item;
    item.id = "merge:" + m.mission_id;
    item.title = is_blank(m.mission_title) ? std::string("Mission ready to merge")
                                           : fill_holes("Merge \"{}\"", m.mission_title);
    item.source = "worktree \u00b7 mission " + short_id_label(m.mission_id);
    item.target = target::Mission{m.mission_id};
    item.related_mission = m.mission_id;
    item.kind = ReviewKind::Merge;
    out.push_back(std::move(item));
  }
  if (in.review_findings > 0) {
    ReviewItem item;
    item.id = "ai-review-findings";
    item.title = fill_holes("{} AI review finding{}", in.review_findings, in.review_findings == 1 ? "" : "s");
    item.source = "Source Control \u00b7 review cockpit";
    item.target = target::SourceControl{};
    item.kind = ReviewKind::AiReview;
    out.push_back(std::move(item));
  }
  if (in.automation_results != nullptr) {
    out.insert(out.end(), in.automation_results->begin(), in.automation_results->end());
  }
  if (in.file_items != nullptr) out.insert(out.end(), in.file_items->begin(), in.file_items->end());
  std::stable_sort(out.begin(), out.end(), review_item_before);
  return out;
}

std::vector<ReviewItem> build_file_items(const std::filesystem::path& workspace,
                                         const std::shared_ptr<brain::missions::MissionEngine>& missions,
                                         bool agent_handles_campaigns, const Clock& clock) {
  namespace bc = brain::campaign;
  std::vector<ReviewItem> out;
  for (const bc::Campaign& c : bc::load_campaigns_newest_first(workspace, clock)) {
    const std::string cid = short_id_label(c.id);
    switch (c.status) {
      case bc::CampaignState::Running: {
        // Without an engine the next mission cannot be worked out, so a running campaign gives no
        // item; the break leaves only the switch, and the loop goes on to the next campaign.
        if (!missions) break;
        brain::missions::CampaignEngine engine(missions);
        const brain::missions::NextMission next = engine.next_runnable_mission(workspace, c.id);
        using K = brain::missions::NextMission::Kind;
        // A blocked campaign leads to the mission that holds it up, and its item id names both. A
        // stuck one leads to the campaign itself. Any other kind adds nothing.
        if (next.kind == K::Blocked) {
          ReviewItem item;
          item.id = fill_holes("campaign-blocked:{}:{}", c.id, next.mission_id);
          item.title = is_blank(next.reason) ? c.title + " blocked" : next.reason;
          item.source = fill_holes("campaign \u00b7 {} \u00b7 mission {}", cid, short_id_label(next.mission_id));
          item.target = target::Mission{next.mission_id};
          item.related_mission = next.mission_id;
          item.related_campaign = c.id;
          item.kind = ReviewKind::CampaignStuck;
          out.push_back(std::move(item));
        } else if (next.kind == K::Stuck) {
          ReviewItem item;
          item.id = "campaign-stuck:" + c.id;
          item.title = is_blank(next.reason) ? c.title + " stuck" : next.reason;
          item.source = "campaign \u00b7 " + cid;
          item.target = target::Campaign{c.id};
          item.related_campaign = c.id;
          item.kind = ReviewKind::CampaignStuck;
          out.push_back(std::move(item));
        }
        break;
      }
      case bc::CampaignState::Paused: {
        // A paused campaign is listed even without a usable reason, under the stock text. With the
        // title "Docs" and the reason " quota " the row reads "Docs — quota".
        const std::string reason = c.paused_reason && !is_blank(*c.paused_reason) ? reviewq_trimmed(*c.paused_reason)
                                                                                  : std::string("campaign paused");
        ReviewItem item;
        item.id = "campaign-paused:" + c.id;
        item.title = is_blank(c.title) ? reason : fill_holes("{} \u2014 {}", c.title, reason);
        item.source = "campaign \u00b7 " + cid;
        item.target = target::Campaign{c.id};
        item.related_campaign = c.id;
        item.kind = ReviewKind::CampaignStuck;
        out.push_back(std::move(item));
        break;
      }
      case bc::CampaignState::ReadyForReview: {
        if (agent_handles_campaigns) break;
        const bool has_worktree =
            git::worktree::find_campaign_worktree(workspace, "campaign-" + c.id, clock).has_value();
        // The approach stored in the campaign decides when there is one; only without it does an
        // existing worktree stand for isolated work. The label gets both facts, as they can
        // differ.
        const bool isolated = c.approach ? *c.approach == bc::CampaignApproach::Isolated : has_worktree;
        const auto label = brain::missions::campaign_finish_label(c.id, isolated, has_worktree);
        ReviewItem item;
        item.id = "campaign-review:" + c.id;
        item.title = fill_holes("{} \u00b7 {}", is_blank(c.title) ? std::string("Campaign ready for review") : c.title,
                                 label.long_label);
        item.source = fill_holes("campaign \u00b7 {} \u00b7 {}", cid, label.summary);
        item.target = target::Campaign{c.id};
        item.related_campaign = c.id;
        item.kind = ReviewKind::CampaignReview;
        out.push_back(std::move(item));
        break;
      }
      default:
        break;
    }
  }
  auto loaded = brain::load_automations(workspace, clock);
  if (loaded) {
    for (const brain::Automation& a : loaded->automations) {
      // Unlike a paused campaign, an automation with a missing or blank reason is left out,
      // because the reason is what marks it as waiting.
      if (!a.paused_reason || is_blank(*a.paused_reason)) continue;
      const std::string reason = reviewq_trimmed(*a.paused_reason);
      ReviewItem item;
      item.id = "automation-paused:" + a.id;
      item.title = is_blank(a.title) ? reason : fill_holes("{} \u2014 {}", a.title, reason);
      item.source = "automation \u00b7 " + short_id_label(a.id);
      item.target = target::SourceControl{};
      item.kind = ReviewKind::Automation;
      out.push_back(std::move(item));
    }
  }
  return out;
}

// Leaves job_running as it is. If a job is out under generation 4, this moves to 5; file_items_due
// keeps refusing until take_file_items has received and discarded that answer, and then the empty
// built_at makes a new job due.
void ReviewPanelState::drop_cache() {
  cache.built_at.reset();
  cache.items.clear();
  ++cache.generation;
}

void ReviewPanelState::push_automation_result(ReviewItem item) {
  automation_results.push_front(std::move(item));
  while (automation_results.size() > kAutomationResultLimit) automation_results.pop_back();
  drop_cache();
}

// Drains the channel, so with several answers waiting the last current one stays. built_at is not
// touched, because age counts from the start of the job and not from the arrival of its answer.
bool take_file_items(FileItemsCache& cache) {
  bool took = false;
  while (std::optional<FileItemsCache::Answer> answer = cache.answers->try_recv()) {
    // A dropped cache's job still answers; only the current generation's
    // answer holds the files as they are now.
    cache.job_running = false;
    if (answer->generation != cache.generation) continue;
    cache.items = std::move(answer->items);
    took = true;
  }
  return took;
}

// The order of the tests matters. A running job blocks even a change of workspace, so two never
// overlap; after that a different workspace is due whatever its age.
bool file_items_due(const FileItemsCache& cache, const std::optional<std::filesystem::path>& workspace, double now) {
  if (!workspace) return false;
  if (cache.job_running) return false;
  if (cache.workspace != workspace) return true;
  // Both times are seconds on the same clock. Built at 10.0, the items are still fresh at 10.5 and
  // due at 10.75; an empty built_at means never built or dropped.
  return !cache.built_at || now - *cache.built_at >= kFileItemsMaxAge;
}

}  // namespace vessarin::review_queue
