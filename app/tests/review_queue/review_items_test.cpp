// The review queue's items from plain inputs: short ids, ask titles, the
// chats' labels and targets, merges, findings, automation results, the sort,
// the file part (campaigns and automations on disk) and the chips' texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "brain/base/automations.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "review_queue/review_items.hpp"
#include "review_queue/review_window.hpp"
#include "support/temp_dir.hpp"
#include "widgets/chips.hpp"

namespace vessarin::review_queue {
namespace {

// Sets just the three fields that the sort order looks at; the rest keep their defaults.
ReviewItem item(ReviewKind kind, std::string title, std::string id) {
  ReviewItem i;
  i.kind = kind;
  i.title = std::move(title);
  i.id = std::move(id);
  return i;
}

TEST(ShortIdLabel, ShortensLongIds) {
  // Up to twelve characters stay whole after trimming. In a longer id the text after the last
  // underscore is used: "0f3a9c1d77" is cut to its first eight characters. "v2x" is too short for
  // that, so the start of the id is shown instead. That cut counts bytes but never splits a
  // character: the two-byte letter after seven "a" would end at byte nine, so it is left out.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc123", "abc123"},
      {"abcdefghijkl", "abcdefghijkl"},
      {"  abc123  ", "abc123"},
      {"mission_2024_0f3a9c1d77", "\u20260f3a9c1d"},
      {"campaign_final_v2x", "campaign\u2026"},
      {"abcdefghijklmnop", "abcdefgh\u2026"},
      {"aaaaaaa\u00e9bbbbbbb", "aaaaaaa\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(short_id_label(c.in), c.out) << c.in;
}

TEST(AskTitle, KeepsNinetySixCharactersAndCutsLonger) {
  const std::string q96(96, 'q');
  EXPECT_EQ(ask_title(q96), q96);
  // 47 + 1 + 49 makes 97 characters, one over the limit. The cut keeps the first 47 and the last
  // 48 around the ellipsis, 96 in all, so the X and one b drop out.
  std::string q97 = std::string(47, 'a') + "X" + std::string(49, 'b');
  ASSERT_EQ(q97.size(), 97u);
  EXPECT_EQ(ask_title(q97), std::string(47, 'a') + "\u2026" + std::string(48, 'b'));
  // Characters, not bytes.
  std::string wide;
  // Each of these letters takes two bytes in UTF-8, so the text is 192 bytes long but still 96
  // characters, and it must not be cut.
  for (int i = 0; i < 96; ++i) wide += "\u00e9";
  EXPECT_EQ(ask_title(wide), wide);
  EXPECT_EQ(ask_title(""), "Waiting for your answer");
  // A 10 KB question stays within the cut.
  EXPECT_EQ(ask_title(std::string(10'000, 'z')).size(), 47 + 48 + std::string("\u2026").size());
}

TEST(ReviewItems, AnEmptyPanelGivesNoItemsAndAGreenChip) {
  const auto items = build_review_items(ReviewSources{});
  EXPECT_TRUE(items.empty());
  const TitleChip chip = review_chip(items);
  EXPECT_EQ(chip.label, "Review");
  EXPECT_EQ(chip.color, widgets::kGreen);
  // With nothing waiting there is no badge at all, rather than one that says "0".
  EXPECT_FALSE(chip.badge);
  EXPECT_EQ(chip.hover, "Review Queue \u2014 nothing needs your attention");
}

TEST(ReviewItems, AMergeIsCyanAndAnAskTurnsTheChipAmber) {
  ReviewSources in;
  in.merges.push_back({"mission_2024_0f3a9c1d77", "Fix login"});
  auto items = build_review_items(in);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "merge:mission_2024_0f3a9c1d77");
  EXPECT_EQ(items[0].title, "Merge \"Fix login\"");
  EXPECT_EQ(items[0].source, "worktree \u00b7 mission \u20260f3a9c1d");
  // The target carries the full id, as it has to find the mission again. Only the visible source
  // line uses the short form.
  EXPECT_EQ(items[0].target, ReviewTarget(target::Mission{"mission_2024_0f3a9c1d77"}));
  TitleChip chip = review_chip(items);
  EXPECT_EQ(chip.label, "1 Review");
  EXPECT_EQ(chip.color, widgets::kCyan);
  EXPECT_EQ(chip.badge, std::optional<std::string>("1"));
  EXPECT_NE(chip.hover.find("(1 item)"), std::string::npos);

  ChannelSummary focused;
  focused.focused = true;
  focused.channel_id = 1;
  focused.question = "Which branch?";
  focused.label = "Console \u00b7 focused";
  in.channels.push_back(focused);
  // The merge is still in the input, so the count rises to two. One ask is enough to turn the chip
  // amber, whatever else is waiting.
  items = build_review_items(in);
  chip = review_chip(items);
  EXPECT_EQ(chip.label, "2 Review");
  EXPECT_EQ(chip.color, widgets::kAmber);
  EXPECT_NE(chip.hover.find("(2 items)"), std::string::npos);
  EXPECT_EQ(items[0].kind, ReviewKind::Ask);

  in.merges[0].mission_title = "   ";
  // A title of blanks counts as missing. The merge is at index 1 because the ask sorts ahead of
  // it.
  EXPECT_EQ(build_review_items(in)[1].title, "Mission ready to merge");
}

TEST(ReviewItems, AskTargetsFollowTheChat) {
  ReviewSources in;
  ChannelSummary fg;
  fg.focused = true;
  fg.channel_id = 1;
  fg.question = "fg?";
  ChannelSummary bg;
  bg.channel_id = 2;
  bg.question = "bg?";
  // The mission is kept as related_mission only; the target of this ask remains the chat itself.
  bg.mission_id = "m-1";
  ChannelSummary dispatch;
  dispatch.channel_id = 3;
  dispatch.question = "dispatch?";
  dispatch.dispatch_handle = "d-7";
  ChannelSummary quiet;
  // A chat without a question gives no item, which is why four chats make three items.
  quiet.channel_id = 4;
  in.channels = {fg, bg, dispatch, quiet};
  const auto items = build_review_items(in);
  ASSERT_EQ(items.size(), 3u);
  // Asks first (by title), then the dispatch ask.
  EXPECT_EQ(items[0].id, "ask:2:Ask");
  EXPECT_EQ(items[0].target, ReviewTarget(target::Channel{2}));
  EXPECT_EQ(items[0].related_mission, std::optional<std::string>("m-1"));
  EXPECT_EQ(items[1].id, "ask:1:Ask");
  // The focused chat is addressed as Focused and not by its channel number, although it has one.
  EXPECT_EQ(items[1].target, ReviewTarget(target::Focused{}));
  EXPECT_EQ(items[2].id, "ask:3:Dispatch");
  EXPECT_EQ(items[2].kind, ReviewKind::Dispatch);
  // A dispatch handle changes both the kind and the target: the item leads to the dispatch, not to
  // channel 3.
  EXPECT_EQ(items[2].target, ReviewTarget(target::Dispatch{"d-7"}));
}

TEST(ReviewItems, ChannelLabels) {
  // Without a name the label starts with Console or Chat. A given name takes that place, and the
  // dispatch mark and the last argument are added behind it.
  EXPECT_EQ(channel_label(std::nullopt, true, true, false, std::nullopt), "Console \u00b7 focused");
  EXPECT_EQ(channel_label(std::nullopt, false, false, false, std::nullopt), "Chat \u00b7 background");
  EXPECT_EQ(channel_label(std::string("Ada"), false, false, true, std::string("Login")),
            "Ada \u00b7 dispatch \u00b7 Login");
}

TEST(ReviewItems, FindingsCountWithPlural) {
  ReviewSources in;
  in.review_findings = 1;
  auto items = build_review_items(in);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "1 AI review finding");
  EXPECT_EQ(items[0].target, ReviewTarget(target::SourceControl{}));
  in.review_findings = 2;
  EXPECT_EQ(build_review_items(in)[0].title, "2 AI review findings");
}

TEST(ReviewItems, SortByKindThenTitleThenId) {
  // Titles and ids are chosen to work against the kinds: the ask has the late title "z" and still
  // comes first, the result has "0" and still comes last. The two merges share the title "a", so
  // their ids decide.
  std::vector<ReviewItem> file = {item(ReviewKind::Merge, "a", "2"), item(ReviewKind::Ask, "z", "9"),
                                  item(ReviewKind::Merge, "a", "1"), item(ReviewKind::AutomationResult, "0", "0"),
                                  item(ReviewKind::CampaignStuck, "m", "m")};
  ReviewSources in;
  // The sources hold a pointer to the list, not a copy, so the list has to live until the items
  // are built.
  in.file_items = &file;
  const auto items = build_review_items(in);
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "m", "1", "2", "0"}));
  EXPECT_TRUE(review_item_before(item(ReviewKind::Ask, "zzz", "z"), item(ReviewKind::Merge, "aaa", "a")));
}

TEST(ReviewItems, ThirteenthResultDropsTheOldest) {
  ReviewPanelState st;
  // Set beforehand so that the check below can show it being cleared. A new result has to mark the
  // built list as out of date.
  st.cache.built_at = 1.0;
  const auto generation = st.cache.generation;
  // Ids run from 0 to 12, and each result goes to the front. The thirteenth push exceeds the limit
  // of twelve, so "0" falls off the back and "1" becomes the oldest.
  for (int i = 0; i < 13; ++i) st.push_automation_result(item(ReviewKind::AutomationResult, "r", std::to_string(i)));
  ASSERT_EQ(st.automation_results.size(), 12u);
  EXPECT_EQ(st.automation_results.front().id, "12");
  EXPECT_EQ(st.automation_results.back().id, "1");
  EXPECT_FALSE(st.cache.built_at);
  EXPECT_GT(st.cache.generation, generation);
}

TEST(FileItems, AreDueEveryThreeQuartersOfASecondAndOnlyOneAtATime) {
  FileItemsCache cache;
  const std::filesystem::path ws = "/tmp/ws";
  // Without a workspace there is nothing to read, so not even a cache that was never built is due.
  EXPECT_FALSE(file_items_due(cache, std::nullopt, 0));
  EXPECT_TRUE(file_items_due(cache, ws, 0));
  // From here on the cache belongs to this workspace, so only its age decides. An age of exactly
  // 0.75 seconds is already due, and these times are exact in binary, so the comparison does not
  // depend on rounding.
  cache.workspace = ws;
  cache.built_at = 10.0;
  EXPECT_FALSE(file_items_due(cache, ws, 10.5));
  EXPECT_TRUE(file_items_due(cache, ws, 10.75));
  cache.job_running = true;
  // The list is ten seconds old by now, yet a running job keeps a second one from being started.
  EXPECT_FALSE(file_items_due(cache, ws, 20));
  // An answer of an older generation ends the job but is not applied.
  cache.answers->send(FileItemsCache::Answer{cache.generation + 1, {item(ReviewKind::Automation, "x", "x")}});
  EXPECT_FALSE(take_file_items(cache));
  // The flag has to clear even for a refused answer. If it stayed set, file_items_due would go on
  // saying no.
  EXPECT_FALSE(cache.job_running);
  EXPECT_TRUE(cache.items.empty());
  cache.job_running = true;
  cache.answers->send(FileItemsCache::Answer{cache.generation, {item(ReviewKind::Automation, "x", "x")}});
  EXPECT_TRUE(take_file_items(cache));
  EXPECT_EQ(cache.items.size(), 1u);
}

class FileItemsOnDisk : public ::testing::Test {
 protected:
  // Writes the file with the application's own formatter, so the test does not fix the format by
  // hand. The folder must exist first, as a stream does not create it. The stream is a temporary
  // and closes at the end of the statement, so the text is on disk before anything reads it.
  void write_campaigns(const std::vector<brain::campaign::Campaign>& list) {
    const auto path = brain::campaign::campaigns_path(dir_.path());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << brain::campaign::campaign_file_text(list);
  }
  testing::TempDir dir_{"review-items"};
};

TEST_F(FileItemsOnDisk, PausedAndReviewCampaignsAndPausedAutomations) {
  namespace bc = brain::campaign;
  bc::Campaign paused;
  paused.id = "qst_paused_campaign_1";
  paused.title = "";
  paused.status = bc::CampaignState::Paused;
  paused.created_at = "2026-01-01T00:00:00.000Z";
  // Copies start from the paused campaign and so share its state and creation time. They differ in
  // just the fields set after the copy.
  bc::Campaign paused_titled = paused;
  paused_titled.id = "qst_paused_2";
  paused_titled.title = "Docs";
  paused_titled.paused_reason = "  out of budget ";
  bc::Campaign review = paused;
  review.id = "qst_review_3";
  review.title = "Release";
  review.status = bc::CampaignState::ReadyForReview;
  // The serial approach is what leads to "Commit / finalize" behind the title below.
  review.approach = bc::CampaignApproach::Serial;
  write_campaigns({paused, paused_titled, review});

  brain::Automation a;
  a.id = "auto_nightly_build_1";
  a.title = "Nightly";
  a.prompt = "build";
  a.schedule = brain::ScheduleEvery{60};
  a.paused_reason = "run failed: boom";
  a.created_at = "2026-01-01T00:00:00.000Z";
  brain::Automation quiet = a;
  quiet.id = "auto_quiet";
  // The copy differs from the paused automation only in its id and the missing reason. It gives no
  // item, so the reason is what makes an automation count as paused.
  quiet.paused_reason.reset();
  ASSERT_TRUE(brain::save_automations(dir_.path(), {a, quiet}, system_clock()).ok());

  auto with_review = build_file_items(dir_.path(), nullptr, false, system_clock());
  std::vector<std::string> ids;
  for (const auto& i : with_review) ids.push_back(i.id);
  // The review comes before the paused ones although it was written last. Between the two paused
  // campaigns "Docs" precedes "campaign paused", because capital letters come first in byte order.
  EXPECT_EQ(ids, (std::vector<std::string>{"campaign-review:qst_review_3", "campaign-paused:qst_paused_2",
                                           "campaign-paused:qst_paused_campaign_1", "automation-paused:auto_nightly_build_1"}));
  EXPECT_EQ(with_review[0].title, "Release \u00b7 Commit / finalize");
  EXPECT_EQ(with_review[0].kind, ReviewKind::CampaignReview);
  // The blanks around the stored reason are trimmed before it is joined to the title.
  EXPECT_EQ(with_review[1].title, "Docs \u2014 out of budget");
  // Neither a title nor a reason was stored, so a fixed text stands in and the item is still
  // readable.
  EXPECT_EQ(with_review[2].title, "campaign paused");
  EXPECT_EQ(with_review[2].target, ReviewTarget(target::Campaign{"qst_paused_campaign_1"}));
  EXPECT_EQ(with_review[3].title, "Nightly \u2014 run failed: boom");
  EXPECT_EQ(with_review[3].target, ReviewTarget(target::SourceControl{}));

  // With the agent shipping campaigns, a campaign in review is not an item.
  const auto handled = build_file_items(dir_.path(), nullptr, true, system_clock());
  EXPECT_EQ(handled.size(), 3u);
}

TEST_F(FileItemsOnDisk, AnUnparseableCampaignsFileGivesNoItems) {
  const auto path = brain::campaign::campaigns_path(dir_.path());
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "{ not json";
  // A broken file must count as no campaigns. It may not throw or take the rest of the queue down
  // with it.
  EXPECT_TRUE(build_file_items(dir_.path(), nullptr, false, system_clock()).empty());
}

// The figures add up from step to step, so each new state also has to win over the ones before it:
// waiting work hides running work, and a question hides both.
TEST(CommandChip, FourStates) {
  CommandFigures f;
  EXPECT_EQ(command_chip(f).label, "Idle");
  EXPECT_EQ(command_chip(f).color, widgets::kGreen);
  f.running = 2;
  EXPECT_EQ(command_chip(f).label, "2 Working");
  EXPECT_EQ(command_chip(f).color, widgets::kCyan);
  f.queued_prompts = 3;
  f.pending_merges = 1;
  // 3 queued prompts and 1 merge are added to 4. The 2 that are running are not part of the
  // number.
  EXPECT_EQ(command_chip(f).label, "4 Waiting");
  EXPECT_EQ(command_chip(f).color, widgets::kAmber);
  f.pending_ask = 1;
  const TitleChip ask = command_chip(f);
  EXPECT_EQ(ask.label, "1 Needs input");
  EXPECT_EQ(ask.badge, std::optional<std::string>("1 ask"));
  EXPECT_EQ(ask.hover.find("Recent deferrals"), std::string::npos);
  // Past deferrals appear only in the hover text, since they are a record and not work that is
  // waiting.
  f.recent_deferrals = 2;
  EXPECT_NE(command_chip(f).hover.find("\nRecent deferrals: 2 (traffic log only; no current work waiting)"),
            std::string::npos);
}

TEST(WindowPlacement, SizedClampedAndCentred) {
  // A width of 400 is raised to 420 and one of 1920 is held at 560, while a height of 300 is
  // raised to 360. The window can thus be larger than its screen, and place_window has to cope
  // with that.
  EXPECT_EQ(review_window_size(400, 800), std::make_pair(420.0f, 560.0f));
  EXPECT_EQ(review_window_size(1920, 300), std::make_pair(560.0f, 360.0f));
  EXPECT_EQ(command_center_size(1000, 600), std::make_pair(760.0f, 552.0f));
  const ui::Rect narrow{0, 0, 400, 800};
  // Wider than the screen: placed at its left edge.
  EXPECT_EQ(place_window(std::nullopt, narrow, 420, 560).first, 0.0f);
  const ui::Rect screen{0, 0, 1000, 800};
  // Without a stored position the window is centred: (1000 - 420) / 2 is 290 and (800 - 560) / 2
  // is 120.
  EXPECT_EQ(place_window(std::nullopt, screen, 420, 560), std::make_pair(290.0f, 120.0f));
  // A stored position is moved just far enough to fit: 900 goes back to 1000 - 420 = 580, and -50
  // comes up to 0.
  EXPECT_EQ(place_window(std::make_pair(900.0f, -50.0f), screen, 420, 560), std::make_pair(580.0f, 0.0f));
  // A screen 300 high: the top edge.
  EXPECT_EQ(place_window(std::make_pair(10.0f, 100.0f), ui::Rect{0, 0, 1000, 300}, 420, 360).second, 0.0f);
}

}  // namespace
}  // namespace vessarin::review_queue
