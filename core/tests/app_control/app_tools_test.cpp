/*
 * Checks the tools through which an agent steers the desktop window. A steering tool validates its
 * JSON arguments, posts a typed request on the AppRequestChannel behind a WindowLink and returns a
 * text for the agent. The tests therefore look at both ends: the returned text, and what the
 * window would take from the channel, which must be nothing after a refusal. With an empty link
 * valid calls mostly succeed with a notice, while changes that need an operator are refused when
 * there is none. Later tests cover the app reference text, the JSON form of requests, the channel
 * under several threads, and registration of the tools with their services.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "app_control/app_control.hpp"
#include "tool_phase/ask_operator.hpp"
#include "app_start/process_values.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app_control {
namespace {

namespace stdfs = std::filesystem;
using agent::RunContext;

// A program with a window channel and one attended run the window hosts.
struct Windowed {
  // Shared, because the links and the registered services hold the same channel; what they post
  // shows up in drain.
  std::shared_ptr<AppRequestChannel> channel = std::make_shared<AppRequestChannel>();
  agent::Run run;
  std::deque<PostedAppRequest> taken;

  Windowed() { run.ctx = agent::make_attended_run_context(); }
  RunContext& ctx() { return run.ctx; }
  // The context refers to this object's run, so a Windowed must outlive the calls made with it.
  // The fixed id "call-7" reappears in the ids of questions put to the operator.
  tools::ToolCallContext call() { return tools::ToolCallContext{run.ctx, &run, "call-7"}; }
  WindowLink link() { return WindowLink::for_call(channel, call()); }

  // The oldest request the window has not handled yet, as its frame takes them.
  std::optional<AppRequest> drain() {
    // take_all empties the channel in one go, so requests beyond the first are parked in taken.
    // After two posts, the first drain moves both over and returns the older, the second returns
    // the other from taken, and the third returns nullopt.
    for (PostedAppRequest& p : channel->take_all()) taken.push_back(std::move(p));
    if (taken.empty()) return std::nullopt;
    AppRequest next = std::move(taken.front().request);
    taken.pop_front();
    return next;
  }
};

// A program without a window.
WindowLink headless() { return WindowLink{}; }

using TempDir = ::vessarin::testing::TempDir;

// The names are written out here, in the order the refusals quote them. A panel added, renamed or
// moved in the tool fails these tests until this text follows.
const std::string kPanelList =
    "files, search, source-control, editor, memory, skills, agents, missions, settings, projects, account-manager, "
    "learning-center";
// As with the panels, order counts, because whole messages are compared. These are the final
// target names, without the aliases that are also accepted.
const std::string kTargetList =
    "profile-button, profile-account-manager, account-manager-modal, settings-button, sidebar-files, sidebar-memory, "
    "sidebar-missions, sidebar-source-control, agent-composer, agent-panel, learning-center";

// ---------------------------------------------------------------- OpenPanel

TEST(OpenPanel, PostsTheTrimmedLowerCasedPanelForTheWindow) {
  Windowed w;
  // The trailing space and the capital are removed before the lookup, and both the reply and the
  // request carry the cleaned name.
  auto out = open_panel_tool(Json{{"panel", "Memory "}}, w.link());
  EXPECT_EQ(out, ToolOutput::success("Opening the memory panel in Vessarin for the operator."));
  EXPECT_EQ(w.drain(), AppRequest(OpenPanelRequest{"memory"}));
  EXPECT_EQ(w.drain(), std::nullopt);
}

TEST(OpenPanel, HeadlessAnswersWithoutPosting) {
  // The argument is still cleaned and checked without a window: the notice says "memory", not
  // "Memory ".
  auto out = open_panel_tool(Json{{"panel", "Memory "}}, headless());
  EXPECT_EQ(out, ToolOutput::success("(No desktop app here to open the memory panel \u2014 headless/sub-agent context.)"));
}

TEST(OpenPanel, RefusesMissingAndUnknownPanels) {
  Windowed w;
  struct Case {
    Json args;
    std::string text;
  };
  // A missing key, a blank string, a number and an array in place of the object all count as no
  // panel given. Unknown names are quoted after trimming and lower-casing, so " Board" is reported
  // as "board". A space is not turned into a hyphen, which is why "source control" is refused
  // although source-control exists.
  const Case cases[] = {
      {Json::object(), "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", "   "}}, "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", 7}}, "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json::array(), "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", " Board"}}, "Unknown panel \"board\". Valid panels: " + kPanelList + "."},
      {Json{{"panel", "source control"}}, "Unknown panel \"source control\". Valid panels: " + kPanelList + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_panel_tool(c.args, w.link()), ToolOutput::error(c.text)) << c.args.dump();
  }
  // One look after the loop is enough: a request posted by any of the cases would still be
  // waiting.
  EXPECT_EQ(w.drain(), std::nullopt);
}

TEST(OpenPanel, RequestsTheWindowHasNotTakenYetAllArriveInOrder) {
  Windowed w;
  // Both posts happen before the window takes anything, so a channel that kept just the latest
  // request would lose "files" here.
  ASSERT_TRUE(open_panel_tool(Json{{"panel", "files"}}, w.link()).ok);
  ASSERT_TRUE(open_panel_tool(Json{{"panel", "SKILLS"}}, w.link()).ok);
  EXPECT_EQ(w.drain(), AppRequest(OpenPanelRequest{"files"}));
  EXPECT_EQ(w.drain(), AppRequest(OpenPanelRequest{"skills"}));
  EXPECT_EQ(w.drain(), std::nullopt);
}

// ---------------------------------------------------------- coach marks

TEST(CoachTargets, AliasesPrefixesCaseAndUnderscores) {
  // The steps build on one another: lower-casing and turning underscores into hyphens gives
  // "tour-target-memory", dropping the prefix leaves "memory", and the alias table maps that to
  // sidebar-memory.
  EXPECT_EQ(normalize_coach_target("TOUR_TARGET_MEMORY"), "sidebar-memory");
  EXPECT_EQ(normalize_coach_target(" scm "), "sidebar-source-control");
  EXPECT_EQ(normalize_coach_target("Agent_Panel"), "agent-panel");
  EXPECT_EQ(normalize_coach_target("account-manager-row"), "profile-account-manager");
  // The prefix is removed once. What remains, "tour-target-memory", is neither a target nor an
  // alias.
  EXPECT_EQ(normalize_coach_target("tour-target-tour-target-memory"), std::nullopt);
  // The start of a valid name is not enough; a target has to match as a whole.
  EXPECT_EQ(normalize_coach_target("sidebar"), std::nullopt);
  EXPECT_EQ(normalize_coach_target(""), std::nullopt);
}

TEST(ShowCoachMark, HighlightsANormalisedTargetAndOpensAPanel) {
  Windowed w;
  // Every optional field is given with stray spaces, capitals or a prefix, so one call shows that
  // each is normalised by its own rule.
  auto out = show_coach_mark_tool(
      Json{{"title", " Memory "}, {"body", "Your notes"}, {"target", "tour-target-MEMORY"},
           {"advance", " Target-Or-Next "}, {"open_panel", "Memory"}},
      w.link());
  EXPECT_EQ(out.text,
            "Showing one-shot coach mark \"Memory\" highlighting sidebar-memory (opened memory) (Finish ends it). For a "
            "multi-beat walkthrough prefer StartGuide so the operator can click Next without waiting for another agent "
            "turn.");
  // The fields are title, body, target, advance and open_panel. The advance value is trimmed and
  // lower-cased but otherwise kept as "target-or-next".
  GuideStep expected{"Memory", "Your notes", "sidebar-memory", "target-or-next", "memory"};
  EXPECT_EQ(w.drain(), AppRequest(ShowCoachMarkRequest{expected}));
}

TEST(ShowCoachMark, CutsALongTitleAndTreatsAnEmptyAdvanceAsAbsent) {
  Windowed w;
  const std::string title(100, 'T');
  // The title is 20 characters over the limit. A blank advance is dropped without an error.
  auto out = show_coach_mark_tool(Json{{"title", title}, {"body", "b"}, {"advance", "  "}}, w.link());
  ASSERT_TRUE(out.ok);
  // The reply quotes the shortened title, with no ellipsis. With neither target nor panel, the
  // Finish note follows the title directly.
  EXPECT_NE(out.text.find("\"" + std::string(80, 'T') + "\" (Finish ends it)"), std::string::npos) << out.text;
  auto request = w.drain();
  ASSERT_TRUE(request);
  // mark refers into request, so that optional has to be a named local that stays alive for the
  // checks below.
  const auto& mark = std::get<ShowCoachMarkRequest>(*request).mark;
  EXPECT_EQ(mark.title, std::string(80, 'T'));
  EXPECT_EQ(mark.advance, std::nullopt);
}

TEST(ShowCoachMark, RefusesBadInputAndPostsNothing) {
  Windowed w;
  struct Case {
    Json args;
    std::string text;
  };
  // A blank target is an error and not an absent one, unlike a blank advance. The messages also
  // differ in what they quote: an unknown target keeps its capitals, "Nowhere", while an unknown
  // panel is shown cleaned, "board" for " Board ".
  const Case cases[] = {
      {Json{{"title", "t"}}, "ShowCoachMark needs non-empty `title` and `body`."},
      {Json{{"title", " "}, {"body", "b"}}, "ShowCoachMark needs non-empty `title` and `body`."},
      {Json{{"title", "t"}, {"body", "b"}, {"target", "Nowhere"}},
       "Unknown coach target \"Nowhere\". Valid targets: " + kTargetList + "."},
      {Json{{"title", "t"}, {"body", "b"}, {"target", "   "}},
       "Unknown coach target \"\". Valid targets: " + kTargetList + "."},
      {Json{{"title", "t"}, {"body", "b"}, {"advance", "later"}},
       "ShowCoachMark `advance` must be one of: next, target, either."},
      {Json{{"title", "t"}, {"body", "b"}, {"open_panel", " Board "}},
       "Unknown open_panel \"board\". Valid panels: " + kPanelList + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show_coach_mark_tool(c.args, w.link()), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_EQ(w.drain(), std::nullopt);
  EXPECT_EQ(show_coach_mark_tool(Json{{"title", "t"}, {"body", "b"}}, headless()),
            ToolOutput::success("(No desktop app here to show a coach mark \u2014 headless/sub-agent context.)"));
}

// ---------------------------------------------------------------- guides

Json steps(std::size_t n) {
  // Starting from an explicit array keeps the result an array even for n = 0, where a default Json
  // would be null. Titles count from 0, as do the step numbers in the refusals.
  Json list = Json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(Json{{"title", "Step " + std::to_string(i)}, {"body", "b"}});
  return list;
}

TEST(StartGuide, PostsEveryStepUnderTheDefaultTitle) {
  Windowed w;
  Json list = steps(2);
  // A step's target goes through the same aliases as a single coach mark, so the request carries
  // agent-panel.
  list[1]["target"] = "chat";
  auto out = start_guide_tool(Json{{"steps", list}}, w.link());
  EXPECT_EQ(out, ToolOutput::success("Starting multi-step guide \"Guide\" (2 beats). The operator clicks Next between "
                                     "steps; Finish only on the last. No further agent turns needed until they finish "
                                     "or skip."));
  auto request = w.drain();
  ASSERT_TRUE(request);
  const auto& guide = std::get<StartGuideRequest>(*request);
  EXPECT_EQ(guide.title, "Guide");
  // The size is asserted first because the next line indexes the second step.
  ASSERT_EQ(guide.steps.size(), 2u);
  EXPECT_EQ(guide.steps[1].target, "agent-panel");
}

TEST(StartGuide, RefusesBadStepListsAndPostsNothing) {
  Windowed w;
  // Each list is valid except for one step, which shows that every step is checked and that the
  // message names the right one. The bad target sits at index 2, so the error says "step 2".
  Json bad_target = steps(3);
  bad_target[2]["target"] = "roof";
  Json bad_advance = steps(2);
  bad_advance[1]["advance"] = "sometime";
  Json bad_panel = steps(1);
  bad_panel[0]["open_panel"] = "attic";
  struct Case {
    Json args;
    std::string text;
  };
  // A missing or non-array `steps` and an empty array give different messages. The bare number 5
  // as the second step is reported as step 1 lacking its title and body, not as a type error. The
  // 13 steps are one over the cap.
  const Case cases[] = {
      {Json::object(), "StartGuide needs a non-empty `steps` array (each step: title + body)."},
      {Json{{"steps", "one, two"}}, "StartGuide needs a non-empty `steps` array (each step: title + body)."},
      {Json{{"steps", Json::array()}}, "StartGuide needs at least one step."},
      {Json{{"steps", steps(13)}}, "StartGuide is capped at 12 steps \u2014 keep walkthroughs short."},
      {Json{{"steps", Json::array({Json{{"title", "a"}, {"body", "b"}}, 5})}},
       "StartGuide step 1 needs non-empty `title` and `body`."},
      {Json{{"steps", bad_target}}, "Unknown coach target \"roof\" on step 2. Valid targets: " + kTargetList + "."},
      {Json{{"steps", bad_advance}}, "StartGuide step 1 `advance` must be one of: next, target, either."},
      {Json{{"steps", bad_panel}}, "Unknown open_panel \"attic\" on step 0. Valid panels: " + kPanelList + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_guide_tool(c.args, w.link()), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_EQ(w.drain(), std::nullopt);
  // Twelve steps are exactly at the cap and pass. This call posts a request, so it has to follow
  // the check that the refusals left the channel empty.
  EXPECT_TRUE(start_guide_tool(Json{{"steps", steps(12)}}, w.link()).ok);
  EXPECT_EQ(start_guide_tool(Json{{"title", " Tour "}, {"steps", steps(1)}}, headless()),
            ToolOutput::success("(No desktop app here to start guide \"Tour\" \u2014 headless/sub-agent context.)"));
}

// ----------------------------------------------------------- tours, dismiss

TEST(StartTour, CatalogueIdsAreCaseSensitive) {
  Windowed w;
  const std::string list = "connect-model, find-your-way, memory-basics";
  // Spaces around the id are dropped but its case is kept, so the lookup below fails for
  // "Memory-Basics" and quotes it unchanged.
  EXPECT_EQ(start_tour_tool(Json{{"id", " memory-basics "}}, w.link()),
            ToolOutput::success("Starting the \"memory-basics\" Learning Center tour for the operator."));
  EXPECT_EQ(w.drain(), AppRequest(StartTourRequest{"memory-basics"}));
  EXPECT_EQ(start_tour_tool(Json{{"id", "Memory-Basics"}}, w.link()),
            ToolOutput::error("Unknown tour \"Memory-Basics\". Catalog tours: " + list + "."));
  EXPECT_EQ(start_tour_tool(Json::object(), w.link()), ToolOutput::error("StartTour needs an `id`. Catalog tours: " + list + "."));
  EXPECT_EQ(w.drain(), std::nullopt);
  EXPECT_EQ(start_tour_tool(Json{{"id", "connect-model"}}, headless()),
            ToolOutput::success("(No desktop app here to start tour \"connect-model\" \u2014 headless/sub-agent context.)"));
}

TEST(DismissGuide, PostsOrExplains) {
  Windowed w;
  // The tool needs no arguments, and a JSON null in their place is accepted just like an empty
  // object.
  EXPECT_EQ(dismiss_guide_tool(Json(nullptr), w.link()), ToolOutput::success("Dismissing the active tour / coach mark."));
  EXPECT_EQ(w.drain(), AppRequest(DismissGuideRequest{}));
  EXPECT_EQ(dismiss_guide_tool(Json::object(), headless()),
            ToolOutput::success("(No desktop app here to dismiss a guide \u2014 headless/sub-agent context.)"));
}

// ------------------------------------------------------------- SetSetting

const std::string kUnknownSettingTail =
    "\" can't be changed from here. Changeable: theme, reduced_effects, show_commit_avatars (directly), and "
    "permission_mode, sandbox_mode, mission_auto_continue, worktree_isolation, agent_handles_campaigns, "
    "agent_publishes_team_memory, agent_handles_memory (with the operator's approval). For anything else, point the "
    "operator to Settings.";

TEST(SetSetting, DirectKeysPostAndHeadlessExplains) {
  Windowed w;
  // The value is trimmed but not lower-cased: the window receives "Midnight".
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}, {"value", " Midnight "}}, w.ctx(), w.link()),
            ToolOutput::success("Set theme = \"Midnight\" in Vessarin."));
  EXPECT_EQ(w.drain(), AppRequest(SetSettingRequest{"theme", "Midnight"}));
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}, {"value", "dark"}}, w.ctx(), headless()),
            ToolOutput::success("(No desktop app here to change theme \u2014 headless/sub-agent context.)"));
}

TEST(SetSetting, RefusesUnknownKeysAndApprovalKeysWithoutAnOperator) {
  Windowed w;
  // Keys are compared with their case, so "Theme" is not theme. The shared tail begins with the
  // closing quote, because the key differs from case to case and is put in front of it.
  EXPECT_EQ(set_setting_tool(Json{{"key", "Theme"}, {"value", "x"}}, w.ctx(), w.link()),
            ToolOutput::error("Setting \"Theme" + kUnknownSettingTail));
  // A name that looks like a setting but is not in the changeable list gets the same answer as a
  // misspelt one.
  EXPECT_EQ(set_setting_tool(Json{{"key", "command_approval"}, {"value", "off"}}, w.ctx(), w.link()),
            ToolOutput::error("Setting \"command_approval" + kUnknownSettingTail));
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}}, w.ctx(), w.link()),
            ToolOutput::error("SetSetting needs both `key` and `value`."));
  // The same refusal is expected in two situations: a program with neither window nor operator,
  // and a window whose run has no operator channel.
  const std::string approval =
      "Changing \"sandbox_mode\" affects safety/behavior and needs the operator to approve it, but this is a "
      "headless/sub-agent context with no operator. Not changed.";
  // For a key that needs approval the missing operator makes this an error, while theme without a
  // window was answered with a success notice.
  EXPECT_EQ(set_setting_tool(Json{{"key", "sandbox_mode"}, {"value", "off"}}, RunContext{}, headless()),
            ToolOutput::error(approval));
  Windowed no_operator;
  // The link still works here, so this shows that a window alone does not stand in for an
  // operator.
  no_operator.ctx().operator_channel.reset();
  EXPECT_EQ(set_setting_tool(Json{{"key", "sandbox_mode"}, {"value", "off"}}, no_operator.ctx(), no_operator.link()),
            ToolOutput::error(approval));
  EXPECT_EQ(no_operator.drain(), std::nullopt);
  EXPECT_EQ(w.drain(), std::nullopt);
}

TEST(SetSetting, ApprovedChangesPostButFullAccessNeverTouchesPermissionOrSandbox) {
  Windowed w;
  // worktree_isolation is among the keys that need approval, yet no answer is supplied here: on an
  // attended run the tool posts the change without putting a question itself.
  EXPECT_EQ(set_setting_tool(Json{{"key", "worktree_isolation"}, {"value", "on"}}, w.ctx(), w.link()),
            ToolOutput::success("Set worktree_isolation = \"on\" in Vessarin."));
  EXPECT_EQ(w.drain(), AppRequest(SetSettingRequest{"worktree_isolation", "on"}));
  // Full access is switched on for the rest of the test. It does not let these two keys through,
  // since changing them would let a run widen its own rights.
  w.ctx().full_access = true;
  for (const char* key : {"permission_mode", "sandbox_mode"}) {
    auto out = set_setting_tool(Json{{"key", key}, {"value", "off"}}, w.ctx(), w.link());
    EXPECT_FALSE(out.ok);
    // The opening words suffice to tell this refusal from the one for a run without an operator,
    // which starts "Changing ... affects".
    EXPECT_TRUE(out.text.starts_with("Changing \"" + std::string(key) + "\" needs the operator")) << out.text;
  }
  EXPECT_EQ(w.drain(), std::nullopt);
  // Other approval keys still go through under full access. The call comes last because it posts a
  // request.
  EXPECT_TRUE(set_setting_tool(Json{{"key", "mission_auto_continue"}, {"value", "on"}}, w.ctx(), w.link()).ok);
}

// ------------------------------------------------------------ OpenProject

// Stands in for the run's way of asking: records each question and answers.
struct FakeAsker {
  std::string answer = "Allow";
  std::vector<agent::OperatorQuestion> asked;
  // The returned function captures this, so the FakeAsker must outlive its use by the run. The
  // answer is read when the question arrives, so it can be changed after fn() has been called.
  agent::OperatorAsk fn() {
    return [this](const agent::OperatorQuestion& q) -> Result<std::string> {
      asked.push_back(q);
      return answer;
    };
  }
};

TEST(OpenProject, RefusesWhatIsNotAnExistingLocalFolder) {
  TempDir tmp;
  // The stream is a temporary that closes at the end of the statement, so the file exists on disk
  // before the tool looks at it.
  std::ofstream(tmp.path() / "notes.txt") << "x";
  Windowed w;
  FakeAsker asker;
  // The asker would answer "Allow", so the empty list at the end shows that bad paths are refused
  // before any question.
  w.run.ask = asker.fn();
  const std::string missing = (tmp.path() / "missing").string();
  const std::string file = (tmp.path() / "notes.txt").string();
  struct Case {
    Json args;
    std::string text;
  };
  // The order of the checks matters. "//host/share" begins with a slash and would pass as an
  // absolute path, so network forms have to be caught earlier. URL schemes are recognised in any
  // case. The relative path with a backslash is quoted in escaped form, so its single backslash
  // appears doubled in the message.
  const Case cases[] = {
      {Json::object(), "OpenProject needs `path` \u2014 an absolute local folder that already exists."},
      {Json{{"path", "  "}}, "OpenProject needs `path` \u2014 an absolute local folder that already exists."},
      {Json{{"path", "HTTPS://example.com/repo"}},
       "OpenProject: that looks like a URL, not a local folder. Use an absolute path."},
      {Json{{"path", "file:///srv/repo"}}, "OpenProject: that looks like a URL, not a local folder. Use an absolute path."},
      {Json{{"path", "//host/share"}}, "OpenProject: network / UNC paths are not allowed. Use a local folder."},
      {Json{{"path", "\\\\host\\share"}}, "OpenProject: network / UNC paths are not allowed. Use a local folder."},
      {Json{{"path", "dev\\repo"}}, "OpenProject: path must be absolute (got \"dev\\\\repo\"). Use e.g. /home/me/dev/repo."},
      {Json{{"path", "../repo"}}, "OpenProject: path must be absolute (got \"../repo\"). Use e.g. /home/me/dev/repo."},
      {Json{{"path", missing}},
       "OpenProject: " + missing +
           " does not exist. CloneRepo is for a NEW repo; this tool only opens a folder that is already on disk."},
      {Json{{"path", file}}, "OpenProject: " + file + " is not a folder. Pass the project directory, not a file."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_project_tool(c.args, w.call(), w.link()), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_TRUE(asker.asked.empty());
  EXPECT_EQ(w.drain(), std::nullopt);
}

TEST(OpenProject, OpensTheCanonicalFolder) {
  TempDir tmp;
  stdfs::create_directories(tmp.path() / "repo");
  stdfs::create_directory_symlink(tmp.path() / "repo", tmp.path() / "link");
  // The expected path is computed rather than joined from tmp, since the temp folder may itself be
  // reached through a symlink.
  const std::string canonical = stdfs::canonical(tmp.path() / "repo").string();
  Windowed w;
  FakeAsker asker;
  w.run.ask = asker.fn();
  // The path goes through the link and ends in a space, yet both reply and request name the real
  // folder, so one project is not opened under two names.
  auto out = open_project_tool(Json{{"path", (tmp.path() / "link").string() + " "}, {"focus", false}}, w.call(), w.link());
  EXPECT_EQ(out, ToolOutput::success("Opening " + canonical + " in Vessarin. Leaving this project focused."));
  OpenProjectRequest expected{canonical, std::nullopt, std::nullopt, false};
  EXPECT_EQ(w.drain(), AppRequest(expected));
  // Opening a folder without a prompt starts no work there, so no question is put to the operator.
  EXPECT_TRUE(asker.asked.empty());
  // A focus that is not a JSON boolean keeps the default.
  EXPECT_EQ(open_project_tool(Json{{"path", canonical}, {"focus", "false"}}, w.call(), w.link()),
            ToolOutput::success("Opening " + canonical + " in Vessarin."));
}

TEST(OpenProject, AsksTheOperatorBeforeQueuingWorkAndEchoesEightyCharacters) {
  TempDir tmp;
  const std::string repo = stdfs::canonical(tmp.path()).string();
  const std::string prompt = std::string(79, 'p') + "\u00e9\u00e9tail";  // 85 characters
  Windowed w;
  FakeAsker asker;
  w.run.ask = asker.fn();
  auto out = open_project_tool(Json{{"path", repo}, {"prompt", " " + prompt + " "}, {"agent", "Ada"}}, w.call(), w.link());
  EXPECT_EQ(out, ToolOutput::success("Opening " + repo + " in Vessarin. Queuing work there for Ada: " +
                                     std::string(79, 'p') + "\u00e9\u2026."));
  ASSERT_EQ(asker.asked.size(), 1u);
  // The id is "open-project-" followed by the tool call's id, which ties the question to this
  // call.
  EXPECT_EQ(asker.asked[0].request_id, "open-project-call-7");
  EXPECT_EQ(asker.asked[0].options, (std::vector<std::string>{"Deny", "Allow"}));
  EXPECT_NE(asker.asked[0].question.find(repo), std::string::npos);
  // The operator is shown the whole prompt; the cut to 80 characters applies to the reply alone.
  EXPECT_NE(asker.asked[0].question.find(prompt), std::string::npos);
  // The request carries the full trimmed prompt, and focus is true because the arguments did not
  // mention it.
  OpenProjectRequest expected{repo, prompt, "Ada", true};
  EXPECT_EQ(w.drain(), AppRequest(expected));
}

TEST(OpenProject, QueuesNothingWithoutTheOperatorsYes) {
  TempDir tmp;
  const std::string repo = stdfs::canonical(tmp.path()).string();
  // Both parts matter here: the folder exists, so the prompt is what makes the operator's consent
  // necessary.
  const Json args{{"path", repo}, {"prompt", "run the tests"}};
  Windowed w;

  FakeAsker deny;
  deny.answer = "Deny";
  w.run.ask = deny.fn();
  EXPECT_EQ(open_project_tool(args, w.call(), w.link()),
            ToolOutput::error("[denied] The operator declined queuing work in " + repo + ". Nothing was opened."));

  // A question that fails is treated as no consent, and the reason is passed on behind the tool's
  // name.
  w.run.ask = [](const agent::OperatorQuestion&) -> Result<std::string> {
    return Error(ErrorKind::Cancelled, "the run was stopped");
  };
  EXPECT_EQ(open_project_tool(args, w.call(), w.link()), ToolOutput::error("OpenProject: the run was stopped"));

  // A run that cannot ask refuses rather than act unasked.
  w.run.ask = nullptr;
  auto no_asker = open_project_tool(args, w.call(), w.link());
  EXPECT_EQ(no_asker, ToolOutput::error("OpenProject: the operator cannot be asked to approve queuing work in " + repo +
                                        " from here. Not opened. Call again without `prompt` to only open the folder."));

  // The asker here would say yes. The run is refused all the same, and before asking, because it
  // has no operator channel.
  Windowed unattended;
  unattended.ctx().operator_channel.reset();
  FakeAsker allow;
  unattended.run.ask = allow.fn();
  auto refused = open_project_tool(args, unattended.call(), unattended.link());
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text.find("no operator to ask"), std::string::npos) << refused.text;
  EXPECT_TRUE(allow.asked.empty());
  // This covers the denial, the stopped run and the missing asker above, which all used this
  // channel.
  EXPECT_EQ(w.drain(), std::nullopt);
  EXPECT_EQ(unattended.drain(), std::nullopt);

  // Headless: nothing can be queued, so nothing is asked.
  Windowed headless_run;
  headless_run.run.ask = allow.fn();
  EXPECT_EQ(open_project_tool(args, headless_run.call(), headless()),
            ToolOutput::success("(No desktop app here to open " + repo + " \u2014 headless/sub-agent context.)"));
  // allow was handed to both the unattended and the headless run, so its empty list speaks for
  // both.
  EXPECT_TRUE(allow.asked.empty());
}

// The question goes out as the run's AskUser card and the operator's answer
// through the run's channel decides; this is the ask a run is given by the
// tool phase (ask_operator over the run's sink).
TEST(OpenProject, TheQuestionIsAnAskUserCardOfTheRunAndItsAnswerDecides) {
  TempDir other;
  const std::string repo = stdfs::canonical(other.path()).string();
  struct Case {
    std::string answer;
    bool ok;
    bool posted;
  };
  for (const Case& c : {Case{"Allow", true, true}, Case{"Deny", false, false}}) {
    SCOPED_TRACE(c.answer);
    // Each answer gets its own run and channel, so a request or an answer left from "Allow" cannot
    // decide the "Deny" case.
    Windowed w;
    std::vector<agent::ev::AskUser> cards;
    std::mutex mu;
    // The sink plays the operator. ask_operator runs on this same thread and waits for the answer,
    // so it has to be put on the channel while the card is being delivered; after the call would
    // be too late.
    w.run.sink = agent::EventSink([&](agent::AgentEvent event) {
      if (auto* card = std::get_if<agent::ev::AskUser>(&event)) {
        std::lock_guard lock(mu);
        cards.push_back(*card);
        w.ctx().operator_channel->put(c.answer);  // the operator clicks
      }
    });
    // The question's id, text and options are repacked as AskUser arguments. An unanswered outcome
    // becomes an Error, which the tool treats as no consent.
    w.run.ask = [&w](const agent::OperatorQuestion& q) -> Result<std::string> {
      const tool_phase::AskOutcome outcome =
          tool_phase::ask_operator(q.request_id, Json{{"question", q.question}, {"options", q.options}}, w.run.ctx,
                                   w.run.sink);
      if (!outcome.answered) return Error(ErrorKind::Other, outcome.text);
      return outcome.text;
    };
    const ToolOutput out =
        open_project_tool(Json{{"path", repo}, {"prompt", "fix the build"}}, w.call(), w.link());
    EXPECT_EQ(out.ok, c.ok) << out.text;
    // Exactly one card must go out; its fields are read below by index.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].id, "open-project-call-7");
    EXPECT_EQ(cards[0].options, (std::vector<std::string>{"Deny", "Allow"}));
    // Whether a request was posted is checked apart from the reply, so a refusal that still opened
    // the project would fail here.
    EXPECT_EQ(w.drain().has_value(), c.posted);
    if (!c.ok) { EXPECT_NE(out.text.find("[denied]"), std::string::npos) << out.text; }
  }
}

// ------------------------------------------------------------- DescribeApp

TEST(DescribeApp, PhoneAnswersTheTwoPhoneSectionsInOrder) {
  // With no provider the tool answers from the built-in reference. The topic is trimmed and
  // matched without regard to case.
  auto out = describe_app_tool(Json{{"topic", " PHONE "}}, nullptr);
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.text.starts_with("## Phone companion\n")) << out.text.substr(0, 80);
  // The leading newline ties the match to the start of a line, so the words inside a paragraph
  // would not count.
  const std::size_t restart = out.text.find("\n## Restarting Vessarin (apply a rebuild from the phone)\n");
  ASSERT_NE(restart, std::string::npos);
  std::size_t headings = 0;
  // The first heading stands at position 0 with no newline before it, so the first search leaves
  // the newline out and later ones include it. Headings with three marks are not counted, because
  // the pattern wants a space after the second.
  for (std::size_t at = out.text.find("## "); at != std::string::npos; at = out.text.find("\n## ", at + 1)) ++headings;
  EXPECT_EQ(headings, 2u);
  EXPECT_EQ(out.text.find("cargo"), std::string::npos);
  EXPECT_EQ(out.text.find(".exe"), std::string::npos);
}

TEST(DescribeApp, WholeDocumentWithoutATopicAndANoticeWhenNothingMatches) {
  const std::string doc(capabilities_reference_document());
  EXPECT_TRUE(doc.starts_with("# Vessarin \u2014 capabilities & how-to reference\n"));
  // A missing, blank or non-text topic all mean the same: the entire document, without a notice.
  EXPECT_EQ(describe_app_tool(Json::object(), nullptr).text, doc);
  EXPECT_EQ(describe_app_tool(Json{{"topic", "  "}}, nullptr).text, doc);
  EXPECT_EQ(describe_app_tool(Json{{"topic", 3}}, nullptr).text, doc);
  // A topic that matches nothing still succeeds. The notice quotes it trimmed but with its
  // capital, and the full document follows.
  EXPECT_EQ(describe_app_tool(Json{{"topic", " Teapot "}}, nullptr),
            ToolOutput::success("No section titled like \"Teapot\". Here is the full Vessarin reference:\n\n" + doc));
}

TEST(DescribeApp, TheReferenceHasEveryHeadingInOrder) {
  const std::string doc(capabilities_reference_document());
  const char* headings[] = {"Panels & screens",
                            "Connecting a model (do this first \u2014 nothing runs without it)",
                            "Opening or cloning a project",
                            "Trust levels & permission modes (safety)",
                            "Campaigns & the swarm",
                            "Memory (the brain)",
                            "Phone companion",
                            "Restarting Vessarin (apply a rebuild from the phone)",
                            "Current beta boundaries",
                            "Live tutorials (agent-guided)",
                            "Themes",
                            "Data & backup",
                            "Settings sections",
                            "Updating"};
  std::size_t at = 0;
  for (const char* h : headings) {
    // The search starts behind the previous heading, so a heading that exists but stands too early
    // is not found. The newlines on both sides demand the whole line, so a longer heading
    // containing "Themes" would not do.
    const std::size_t found = doc.find("\n## " + std::string(h) + "\n", at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found + 1;
  }
}

TEST(DescribeApp, AnswersFromTheProviderItIsGiven) {
  struct Counting final : app_start::AppDescriptionProvider {
    // mutable, because describe is const in the interface but has to record its calls.
    mutable std::vector<std::optional<std::string>> topics;
    std::string describe(std::optional<std::string_view> topic) const override {
      // The topic is copied into a string, as the view may not stay valid once the call has ended.
      topics.emplace_back(topic ? std::optional<std::string>(topic) : std::nullopt);
      return "from the provider";
    }
  };
  Counting provider;
  EXPECT_EQ(describe_app_tool(Json{{"topic", "themes"}}, &provider), ToolOutput::success("from the provider"));
  // A blank topic reaches the provider as nullopt and not as an empty string, so a provider has
  // just one form of "no topic" to handle.
  EXPECT_EQ(describe_app_tool(Json{{"topic", " "}}, &provider), ToolOutput::success("from the provider"));
  EXPECT_EQ(provider.topics, (std::vector<std::optional<std::string>>{"themes", std::nullopt}));
}

// ------------------------------------------------------------ the requests

TEST(AppRequests, TravelAsJsonAndBack) {
  GuideStep step{"t", "b", "agent-panel", "next", "files"};
  // The list includes filled and empty optional fields and a false flag, since those are easily
  // lost when a record is written out and read back.
  const AppRequest requests[] = {
      OpenPanelRequest{"memory"},
      OpenProjectRequest{"/srv/repo", "go", std::nullopt, false},
      SetSettingRequest{"theme", "dark"},
      ShowCoachMarkRequest{step},
      StartGuideRequest{"Guide", {step, GuideStep{"a", "b", {}, {}, {}}}},
      StartTourRequest{"find-your-way"},
      DismissGuideRequest{},
      QuitForRestartRequest{},
  };
  for (const AppRequest& r : requests) {
    const Json j = app_request_to_json(r);
    EXPECT_EQ(j["kind"], std::string(app_request_kind(r)));
    auto back = app_request_from_json(j);
    // Asserted before the dereference below, because a failed Result holds no request to compare.
    ASSERT_TRUE(back.ok()) << j.dump() << ": " << back.error().message;
    EXPECT_EQ(*back, r) << j.dump();
  }
  // The written form is pinned as text. A round trip alone would still pass if writer and reader
  // changed a field name together.
  EXPECT_EQ(app_request_to_json(OpenPanelRequest{"files"}).dump(), R"({"kind":"OpenPanel","panel":"files"})");
}

TEST(AppRequests, TheJsonReaderRefusesRecordsThatAreNotRequests) {
  // The reader applies the same limits as the tools: "cellar" is no panel, a guide needs a step,
  // and tour ids keep their case. The OpenProject record has a path but no focus.
  const Json bad[] = {
      Json(nullptr),
      Json{{"kind", "Explode"}},
      Json{{"kind", "OpenPanel"}, {"panel", "cellar"}},
      Json{{"kind", "OpenProject"}, {"path", "/x"}, {"prompt", nullptr}, {"agent", nullptr}},
      Json{{"kind", "StartGuide"}, {"title", "g"}, {"steps", Json::array()}},
      Json{{"kind", "StartTour"}, {"id", "Connect-Model"}},
  };
  for (const Json& j : bad) EXPECT_FALSE(app_request_from_json(j).ok()) << j.dump();
}

// ------------------------------------------------------------- the channel

TEST(AppRequestChannel, KeepsEveryRequestInOrderAndWakesOncePerPost) {
  std::atomic<int> wakes{0};
  AppRequestChannel channel([&] { ++wakes; });
  // The first post names its origin and the second leaves it out; the comparison below expects an
  // empty origin for the second.
  channel.post(OpenPanelRequest{"files"}, AppRequestOrigin{"s1", "/ws"});
  channel.post(DismissGuideRequest{});
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(channel.pending(), 2u);
  const std::vector<PostedAppRequest> taken = channel.take_all();
  EXPECT_EQ(taken, (std::vector<PostedAppRequest>{{OpenPanelRequest{"files"}, {"s1", "/ws"}},
                                                  {DismissGuideRequest{}, {}}}));
  // Taking hands the requests over once, so a second take finds nothing.
  EXPECT_TRUE(channel.take_all().empty());
  // The waker is optional: posting without one still queues the request, and the other channel's
  // count stays at 2.
  AppRequestChannel without_waker;
  without_waker.post(DismissGuideRequest{});
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(without_waker.pending(), 1u);
}

TEST(AppRequestChannel, PostsFromManyWorkersAllArriveEachInItsPostersOrder) {
  AppRequestChannel channel;
  constexpr int kWorkers = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // w is captured by value because the loop variable changes while the threads run. Each worker
    // marks its posts with its own number as session id.
    workers.emplace_back([&channel, w] {
      for (int i = 0; i < kEach; ++i) {
        channel.post(SetSettingRequest{"theme", std::to_string(i)}, AppRequestOrigin{std::to_string(w), {}});
      }
    });
  }
  std::vector<PostedAppRequest> taken;
  // Taking starts while the workers are still posting, so take_all and post really overlap. The
  // loop ends once 800 requests have arrived; if one were lost, it would keep running.
  while (taken.size() < static_cast<std::size_t>(kWorkers * kEach)) {
    for (PostedAppRequest& p : channel.take_all()) taken.push_back(std::move(p));
  }
  for (std::thread& t : workers) t.join();
  // next[w] is the value expected next from worker w. Requests of different workers may mix
  // freely, but those of worker 2, for example, must read 0, 1, 2 and so on.
  std::vector<int> next(kWorkers, 0);
  for (const PostedAppRequest& p : taken) {
    const int w = std::stoi(p.origin.session_id);
    EXPECT_EQ(std::get<SetSettingRequest>(p.request).value, std::to_string(next[w]));
    ++next[w];
  }
  // Every counter ends at 200, so no worker's posts are missing and none arrived twice.
  EXPECT_EQ(next, std::vector<int>(kWorkers, kEach));
}

TEST(WindowLink, OnlyRunsTheWindowHostsSteerIt) {
  auto channel = std::make_shared<AppRequestChannel>();
  agent::Run lead;
  lead.ctx = agent::make_attended_run_context();
  lead.ctx.session_id = "chat-1";
  lead.ctx.workspace_root = "/srv/ws";
  auto sub = std::make_unique<agent::Run>();
  // The sub-run's context derives from the lead's, attended as it is, and still must not give it
  // the window.
  sub->ctx = agent::derive_sub_run_context(lead.ctx, std::nullopt);
  sub->label = "delegate:scout";
  struct Case {
    const char* name;
    std::shared_ptr<AppRequestChannel> channel;
    tools::ToolCallContext call;
    bool steers;
  };
  // The first case is the one that steers; each of the others takes away a single condition: the
  // channel, being the lead run, or having a run at all. The last uses the lead's own context, so
  // the context alone does not qualify.
  const Case cases[] = {
      {"lead run with a window", channel, {lead.ctx, &lead, "c1"}, true},
      {"program without a window", nullptr, {lead.ctx, &lead, "c1"}, false},
      {"delegated sub-run", channel, {sub->ctx, sub.get(), "c2"}, false},
      {"caller outside any run", channel, tools::call_context_without_run(lead.ctx), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowLink link = WindowLink::for_call(c.channel, c.call);
    EXPECT_EQ(static_cast<bool>(link), c.steers);
    // The tool is run with each link too, so the reply agrees with the link's own verdict.
    EXPECT_EQ(open_panel_tool(Json{{"panel", "files"}}, link).text,
              c.steers ? "Opening the files panel in Vessarin for the operator."
                       : "(No desktop app here to open the files panel \u2014 headless/sub-agent context.)");
  }
  // Only the lead run's request arrived, marked with its chat and workspace.
  EXPECT_EQ(channel->take_all(),
            (std::vector<PostedAppRequest>{{OpenPanelRequest{"files"}, AppRequestOrigin{"chat-1", "/srv/ws"}}}));
}

// ------------------------------------------------------------ registration

TEST(Registration, EveryAppControlToolHasABodyBoundToItsServices) {
  const char* names[] = {"DescribeApp", "OpenPanel",  "OpenProject",  "SetSetting",     "ShowCoachMark",
                         "StartGuide",  "StartTour", "DismissGuide", "RestartVessarin"};
  Windowed w;
  // The text differs from the built-in reference, so a reply shows which of the two the registered
  // tool used.
  struct Reference final : app_start::AppDescriptionProvider {
    std::string describe(std::optional<std::string_view>) const override { return "the window's reference"; }
  };
  AppControlServices services;
  services.app_requests = w.channel;
  services.description = std::make_shared<Reference>();
  tools::ToolRegistry windowed_registry;
  register_app_control_tools(windowed_registry, services);
  // Registration with empty services must still give each name a handler, so a program without a
  // window answers with a notice and not as if the tool were unknown.
  tools::ToolRegistry headless_registry;
  register_app_control_tools(headless_registry, AppControlServices{});
  for (const char* name : names) {
    EXPECT_TRUE(windowed_registry.handler(name).has_value()) << name;
    EXPECT_TRUE(headless_registry.handler(name).has_value()) << name;
  }

  auto call = [&](tools::ToolRegistry& registry, const char* name, const Json& args) {
    // Both registries are called with the same attended run, so a different answer can come only
    // from the services bound at registration.
    return tools::execute_tool(name, args, w.call(), registry);
  };
  EXPECT_EQ(call(windowed_registry, "OpenPanel", Json{{"panel", "files"}}).text,
            "Opening the files panel in Vessarin for the operator.");
  EXPECT_EQ(w.drain(), AppRequest(OpenPanelRequest{"files"}));
  EXPECT_EQ(call(headless_registry, "OpenPanel", Json{{"panel", "files"}}).text,
            "(No desktop app here to open the files panel \u2014 headless/sub-agent context.)");
  EXPECT_EQ(call(headless_registry, "RestartVessarin", Json::object()).text,
            "(No desktop app here to restart \u2014 headless/sub-agent context.)");
  // The calls through the headless registry left nothing in the window's channel, although they
  // ran under its run.
  EXPECT_EQ(w.drain(), std::nullopt);
  EXPECT_EQ(call(windowed_registry, "DescribeApp", Json::object()).text, "the window's reference");
  // Without a description service the built-in reference answers. "## Themes" and its newline are
  // exactly 10 characters, hence the length of the cut.
  EXPECT_EQ(call(headless_registry, "DescribeApp", Json{{"topic", "themes"}}).text.substr(0, 10), "## Themes\n");
}

}  // namespace
}  // namespace vessarin::app_control
