#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "app_control/app_control.hpp"
#include "app_start/process_values.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app_control {
namespace {

namespace stdfs = std::filesystem;
using agent::RunContext;

// The window's side of the slot, as the frame loop drains it.
std::optional<AppRequest> drain(const RunContext& ctx) {
  auto taken = take_app_request(*ctx.app_control_request);
  if (!taken) return std::nullopt;
  EXPECT_TRUE(taken->ok()) << taken->error().message;
  if (!taken->ok()) return std::nullopt;
  return taken->value();
}

RunContext windowed() { return agent::make_attended_run_context(); }
RunContext headless() { return RunContext{}; }

using TempDir = ::vessarin::testing::TempDir;

const std::string kPanelList =
    "files, search, source-control, editor, memory, skills, agents, missions, settings, projects, account-manager, "
    "learning-center";
const std::string kTargetList =
    "profile-button, profile-account-manager, account-manager-modal, settings-button, sidebar-files, sidebar-memory, "
    "sidebar-missions, sidebar-source-control, agent-composer, agent-panel, learning-center";

// ---------------------------------------------------------------- OpenPanel

TEST(OpenPanel, PostsTheTrimmedLowerCasedPanelForTheWindow) {
  RunContext ctx = windowed();
  auto out = open_panel_tool(Json{{"panel", "Memory "}}, ctx);
  EXPECT_EQ(out, ToolOutput::success("Opening the memory panel in Vessarin for the operator."));
  EXPECT_EQ(drain(ctx), AppRequest(OpenPanelRequest{"memory"}));
  EXPECT_EQ(drain(ctx), std::nullopt);
}

TEST(OpenPanel, HeadlessAnswersWithoutPosting) {
  auto out = open_panel_tool(Json{{"panel", "Memory "}}, headless());
  EXPECT_EQ(out, ToolOutput::success("(No desktop app here to open the memory panel \u2014 headless/sub-agent context.)"));
}

TEST(OpenPanel, RefusesMissingAndUnknownPanels) {
  RunContext ctx = windowed();
  struct Case {
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {Json::object(), "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", "   "}}, "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", 7}}, "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json::array(), "OpenPanel needs a `panel`. Valid panels: " + kPanelList + "."},
      {Json{{"panel", " Board"}}, "Unknown panel \"board\". Valid panels: " + kPanelList + "."},
      {Json{{"panel", "source control"}}, "Unknown panel \"source control\". Valid panels: " + kPanelList + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_panel_tool(c.args, ctx), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_EQ(drain(ctx), std::nullopt);
}

TEST(OpenPanel, ASecondRequestReplacesOneTheWindowHasNotTaken) {
  RunContext ctx = windowed();
  ASSERT_TRUE(open_panel_tool(Json{{"panel", "files"}}, ctx).ok);
  ASSERT_TRUE(open_panel_tool(Json{{"panel", "SKILLS"}}, ctx).ok);
  EXPECT_EQ(drain(ctx), AppRequest(OpenPanelRequest{"skills"}));
  EXPECT_EQ(drain(ctx), std::nullopt);
}

// ---------------------------------------------------------- coach marks

TEST(CoachTargets, AliasesPrefixesCaseAndUnderscores) {
  EXPECT_EQ(normalize_coach_target("TOUR_TARGET_MEMORY"), "sidebar-memory");
  EXPECT_EQ(normalize_coach_target(" scm "), "sidebar-source-control");
  EXPECT_EQ(normalize_coach_target("Agent_Panel"), "agent-panel");
  EXPECT_EQ(normalize_coach_target("account-manager-row"), "profile-account-manager");
  EXPECT_EQ(normalize_coach_target("tour-target-tour-target-memory"), std::nullopt);
  EXPECT_EQ(normalize_coach_target("sidebar"), std::nullopt);
  EXPECT_EQ(normalize_coach_target(""), std::nullopt);
}

TEST(ShowCoachMark, HighlightsANormalisedTargetAndOpensAPanel) {
  RunContext ctx = windowed();
  auto out = show_coach_mark_tool(
      Json{{"title", " Memory "}, {"body", "Your notes"}, {"target", "tour-target-MEMORY"},
           {"advance", " Target-Or-Next "}, {"open_panel", "Memory"}},
      ctx);
  EXPECT_EQ(out.text,
            "Showing one-shot coach mark \"Memory\" highlighting sidebar-memory (opened memory) (Finish ends it). For a "
            "multi-beat walkthrough prefer StartGuide so the operator can click Next without waiting for another agent "
            "turn.");
  GuideStep expected{"Memory", "Your notes", "sidebar-memory", "target-or-next", "memory"};
  EXPECT_EQ(drain(ctx), AppRequest(ShowCoachMarkRequest{expected}));
}

TEST(ShowCoachMark, CutsALongTitleAndTreatsAnEmptyAdvanceAsAbsent) {
  RunContext ctx = windowed();
  const std::string title(100, 'T');
  auto out = show_coach_mark_tool(Json{{"title", title}, {"body", "b"}, {"advance", "  "}}, ctx);
  ASSERT_TRUE(out.ok);
  EXPECT_NE(out.text.find("\"" + std::string(80, 'T') + "\" (Finish ends it)"), std::string::npos) << out.text;
  auto request = drain(ctx);
  ASSERT_TRUE(request);
  const auto& mark = std::get<ShowCoachMarkRequest>(*request).mark;
  EXPECT_EQ(mark.title, std::string(80, 'T'));
  EXPECT_EQ(mark.advance, std::nullopt);
}

TEST(ShowCoachMark, RefusesBadInputAndPostsNothing) {
  RunContext ctx = windowed();
  struct Case {
    Json args;
    std::string text;
  };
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
    EXPECT_EQ(show_coach_mark_tool(c.args, ctx), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_EQ(drain(ctx), std::nullopt);
  EXPECT_EQ(show_coach_mark_tool(Json{{"title", "t"}, {"body", "b"}}, headless()),
            ToolOutput::success("(No desktop app here to show a coach mark \u2014 headless/sub-agent context.)"));
}

// ---------------------------------------------------------------- guides

Json steps(std::size_t n) {
  Json list = Json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(Json{{"title", "Step " + std::to_string(i)}, {"body", "b"}});
  return list;
}

TEST(StartGuide, PostsEveryStepUnderTheDefaultTitle) {
  RunContext ctx = windowed();
  Json list = steps(2);
  list[1]["target"] = "chat";
  auto out = start_guide_tool(Json{{"steps", list}}, ctx);
  EXPECT_EQ(out, ToolOutput::success("Starting multi-step guide \"Guide\" (2 beats). The operator clicks Next between "
                                     "steps; Finish only on the last. No further agent turns needed until they finish "
                                     "or skip."));
  auto request = drain(ctx);
  ASSERT_TRUE(request);
  const auto& guide = std::get<StartGuideRequest>(*request);
  EXPECT_EQ(guide.title, "Guide");
  ASSERT_EQ(guide.steps.size(), 2u);
  EXPECT_EQ(guide.steps[1].target, "agent-panel");
}

TEST(StartGuide, RefusesBadStepListsAndPostsNothing) {
  RunContext ctx = windowed();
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
    EXPECT_EQ(start_guide_tool(c.args, ctx), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_EQ(drain(ctx), std::nullopt);
  EXPECT_TRUE(start_guide_tool(Json{{"steps", steps(12)}}, ctx).ok);
  EXPECT_EQ(start_guide_tool(Json{{"title", " Tour "}, {"steps", steps(1)}}, headless()),
            ToolOutput::success("(No desktop app here to start guide \"Tour\" \u2014 headless/sub-agent context.)"));
}

// ----------------------------------------------------------- tours, dismiss

TEST(StartTour, CatalogueIdsAreCaseSensitive) {
  RunContext ctx = windowed();
  const std::string list = "connect-model, find-your-way, memory-basics";
  EXPECT_EQ(start_tour_tool(Json{{"id", " memory-basics "}}, ctx),
            ToolOutput::success("Starting the \"memory-basics\" Learning Center tour for the operator."));
  EXPECT_EQ(drain(ctx), AppRequest(StartTourRequest{"memory-basics"}));
  EXPECT_EQ(start_tour_tool(Json{{"id", "Memory-Basics"}}, ctx),
            ToolOutput::error("Unknown tour \"Memory-Basics\". Catalog tours: " + list + "."));
  EXPECT_EQ(start_tour_tool(Json::object(), ctx), ToolOutput::error("StartTour needs an `id`. Catalog tours: " + list + "."));
  EXPECT_EQ(drain(ctx), std::nullopt);
  EXPECT_EQ(start_tour_tool(Json{{"id", "connect-model"}}, headless()),
            ToolOutput::success("(No desktop app here to start tour \"connect-model\" \u2014 headless/sub-agent context.)"));
}

TEST(DismissGuide, PostsOrExplains) {
  RunContext ctx = windowed();
  EXPECT_EQ(dismiss_guide_tool(Json(nullptr), ctx), ToolOutput::success("Dismissing the active tour / coach mark."));
  EXPECT_EQ(drain(ctx), AppRequest(DismissGuideRequest{}));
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
  RunContext ctx = windowed();
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}, {"value", " Midnight "}}, ctx),
            ToolOutput::success("Set theme = \"Midnight\" in Vessarin."));
  EXPECT_EQ(drain(ctx), AppRequest(SetSettingRequest{"theme", "Midnight"}));
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}, {"value", "dark"}}, headless()),
            ToolOutput::success("(No desktop app here to change theme \u2014 headless/sub-agent context.)"));
}

TEST(SetSetting, RefusesUnknownKeysAndApprovalKeysWithoutAnOperator) {
  RunContext ctx = windowed();
  EXPECT_EQ(set_setting_tool(Json{{"key", "Theme"}, {"value", "x"}}, ctx),
            ToolOutput::error("Setting \"Theme" + kUnknownSettingTail));
  EXPECT_EQ(set_setting_tool(Json{{"key", "command_approval"}, {"value", "off"}}, ctx),
            ToolOutput::error("Setting \"command_approval" + kUnknownSettingTail));
  EXPECT_EQ(set_setting_tool(Json{{"key", "theme"}}, ctx), ToolOutput::error("SetSetting needs both `key` and `value`."));
  const std::string approval =
      "Changing \"sandbox_mode\" affects safety/behavior and needs the operator to approve it, but this is a "
      "headless/sub-agent context with no operator. Not changed.";
  EXPECT_EQ(set_setting_tool(Json{{"key", "sandbox_mode"}, {"value", "off"}}, headless()), ToolOutput::error(approval));
  RunContext no_operator = windowed();
  no_operator.operator_channel.reset();
  EXPECT_EQ(set_setting_tool(Json{{"key", "sandbox_mode"}, {"value", "off"}}, no_operator), ToolOutput::error(approval));
  EXPECT_EQ(drain(no_operator), std::nullopt);
  EXPECT_EQ(drain(ctx), std::nullopt);
}

TEST(SetSetting, ApprovedChangesPostButFullAccessNeverTouchesPermissionOrSandbox) {
  RunContext ctx = windowed();
  EXPECT_EQ(set_setting_tool(Json{{"key", "worktree_isolation"}, {"value", "on"}}, ctx),
            ToolOutput::success("Set worktree_isolation = \"on\" in Vessarin."));
  EXPECT_EQ(drain(ctx), AppRequest(SetSettingRequest{"worktree_isolation", "on"}));
  ctx.full_access = true;
  for (const char* key : {"permission_mode", "sandbox_mode"}) {
    auto out = set_setting_tool(Json{{"key", key}, {"value", "off"}}, ctx);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.text.starts_with("Changing \"" + std::string(key) + "\" needs the operator")) << out.text;
  }
  EXPECT_EQ(drain(ctx), std::nullopt);
  EXPECT_TRUE(set_setting_tool(Json{{"key", "mission_auto_continue"}, {"value", "on"}}, ctx).ok);
}

// ------------------------------------------------------------ OpenProject

struct FakeAsker {
  std::string answer = "Allow";
  std::vector<OperatorQuestion> asked;
  OperatorAsker fn() {
    return [this](const RunContext&, const OperatorQuestion& q) -> Result<std::string> {
      asked.push_back(q);
      return answer;
    };
  }
};

TEST(OpenProject, RefusesWhatIsNotAnExistingLocalFolder) {
  TempDir tmp;
  std::ofstream(tmp.path() / "notes.txt") << "x";
  RunContext ctx = windowed();
  FakeAsker asker;
  const std::string missing = (tmp.path() / "missing").string();
  const std::string file = (tmp.path() / "notes.txt").string();
  struct Case {
    Json args;
    std::string text;
  };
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
    EXPECT_EQ(open_project_tool(c.args, ctx, asker.fn()), ToolOutput::error(c.text)) << c.args.dump();
  }
  EXPECT_TRUE(asker.asked.empty());
  EXPECT_EQ(drain(ctx), std::nullopt);
}

TEST(OpenProject, OpensTheCanonicalFolder) {
  TempDir tmp;
  stdfs::create_directories(tmp.path() / "repo");
  stdfs::create_directory_symlink(tmp.path() / "repo", tmp.path() / "link");
  const std::string canonical = stdfs::canonical(tmp.path() / "repo").string();
  RunContext ctx = windowed();
  FakeAsker asker;
  auto out = open_project_tool(Json{{"path", (tmp.path() / "link").string() + " "}, {"focus", false}}, ctx, asker.fn());
  EXPECT_EQ(out, ToolOutput::success("Opening " + canonical + " in Vessarin. Leaving this project focused."));
  OpenProjectRequest expected{canonical, std::nullopt, std::nullopt, false};
  EXPECT_EQ(drain(ctx), AppRequest(expected));
  EXPECT_TRUE(asker.asked.empty());
  // A focus that is not a JSON boolean keeps the default.
  EXPECT_EQ(open_project_tool(Json{{"path", canonical}, {"focus", "false"}}, ctx, asker.fn()),
            ToolOutput::success("Opening " + canonical + " in Vessarin."));
}

TEST(OpenProject, AsksTheOperatorBeforeQueuingWorkAndEchoesEightyCharacters) {
  TempDir tmp;
  const std::string repo = stdfs::canonical(tmp.path()).string();
  const std::string prompt = std::string(79, 'p') + "\u00e9\u00e9tail";  // 85 characters
  RunContext ctx = windowed();
  FakeAsker asker;
  auto out = open_project_tool(Json{{"path", repo}, {"prompt", " " + prompt + " "}, {"agent", "Ada"}}, ctx, asker.fn());
  EXPECT_EQ(out, ToolOutput::success("Opening " + repo + " in Vessarin. Queuing work there for Ada: " +
                                     std::string(79, 'p') + "\u00e9\u2026."));
  ASSERT_EQ(asker.asked.size(), 1u);
  EXPECT_EQ(asker.asked[0].options, (std::vector<std::string>{"Deny", "Allow"}));
  EXPECT_NE(asker.asked[0].question.find(repo), std::string::npos);
  EXPECT_NE(asker.asked[0].question.find(prompt), std::string::npos);
  OpenProjectRequest expected{repo, prompt, "Ada", true};
  EXPECT_EQ(drain(ctx), AppRequest(expected));
}

TEST(OpenProject, QueuesNothingWithoutTheOperatorsYes) {
  TempDir tmp;
  const std::string repo = stdfs::canonical(tmp.path()).string();
  const Json args{{"path", repo}, {"prompt", "run the tests"}};
  RunContext ctx = windowed();

  FakeAsker deny;
  deny.answer = "Deny";
  EXPECT_EQ(open_project_tool(args, ctx, deny.fn()),
            ToolOutput::error("[denied] The operator declined queuing work in " + repo + ". Nothing was opened."));

  auto cancelled = [](const RunContext&, const OperatorQuestion&) -> Result<std::string> {
    return Error(ErrorKind::Cancelled, "the run was stopped");
  };
  EXPECT_EQ(open_project_tool(args, ctx, cancelled), ToolOutput::error("OpenProject: the run was stopped"));

  auto no_asker = open_project_tool(args, ctx, OperatorAsker{});
  EXPECT_FALSE(no_asker.ok);
  EXPECT_NE(no_asker.text.find("Call again without `prompt`"), std::string::npos) << no_asker.text;

  RunContext unattended = windowed();
  unattended.operator_channel.reset();
  FakeAsker allow;
  auto refused = open_project_tool(args, unattended, allow.fn());
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text.find("no operator to ask"), std::string::npos) << refused.text;
  EXPECT_TRUE(allow.asked.empty());
  EXPECT_EQ(drain(ctx), std::nullopt);
  EXPECT_EQ(drain(unattended), std::nullopt);

  // Headless: nothing can be queued, so nothing is asked.
  EXPECT_EQ(open_project_tool(args, headless(), allow.fn()),
            ToolOutput::success("(No desktop app here to open " + repo + " \u2014 headless/sub-agent context.)"));
  EXPECT_TRUE(allow.asked.empty());
}

// ------------------------------------------------------------- DescribeApp

TEST(DescribeApp, PhoneAnswersTheTwoPhoneSectionsInOrder) {
  auto out = describe_app_tool(Json{{"topic", " PHONE "}}, headless());
  ASSERT_TRUE(out.ok);
  EXPECT_TRUE(out.text.starts_with("## Phone companion\n")) << out.text.substr(0, 80);
  const std::size_t restart = out.text.find("\n## Restarting Vessarin (apply a rebuild from the phone)\n");
  ASSERT_NE(restart, std::string::npos);
  std::size_t headings = 0;
  for (std::size_t at = out.text.find("## "); at != std::string::npos; at = out.text.find("\n## ", at + 1)) ++headings;
  EXPECT_EQ(headings, 2u);
  EXPECT_EQ(out.text.find("cargo"), std::string::npos);
  EXPECT_EQ(out.text.find(".exe"), std::string::npos);
}

TEST(DescribeApp, WholeDocumentWithoutATopicAndANoticeWhenNothingMatches) {
  const std::string doc(capabilities_reference_document());
  EXPECT_TRUE(doc.starts_with("# Vessarin \u2014 capabilities & how-to reference\n"));
  EXPECT_EQ(describe_app_tool(Json::object(), headless()).text, doc);
  EXPECT_EQ(describe_app_tool(Json{{"topic", "  "}}, headless()).text, doc);
  EXPECT_EQ(describe_app_tool(Json{{"topic", 3}}, headless()).text, doc);
  EXPECT_EQ(describe_app_tool(Json{{"topic", " Teapot "}}, headless()),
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
    const std::size_t found = doc.find("\n## " + std::string(h) + "\n", at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found + 1;
  }
}

TEST(DescribeApp, UsesTheProviderRegisteredAtStartUp) {
  static std::atomic<int> calls{0};
  class Counting final : public app_start::AppDescriptionProvider {
   public:
    std::string describe(std::optional<std::string_view> topic) const override {
      ++calls;
      return app_reference_text(topic);
    }
  };
  (void)app_start::set_app_description_provider(std::make_shared<Counting>());
  if (app_start::app_description_provider() == nullptr) GTEST_SKIP();
  const int before = calls.load();
  auto out = describe_app_tool(Json{{"topic", "themes"}}, headless());
  EXPECT_TRUE(out.text.starts_with("## Themes\n"));
  EXPECT_EQ(calls.load(), before + 1);
}

// ------------------------------------------------------------ the requests

TEST(AppRequests, TravelAsJsonAndBack) {
  GuideStep step{"t", "b", "agent-panel", "next", "files"};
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
    ASSERT_TRUE(back.ok()) << j.dump() << ": " << back.error().message;
    EXPECT_EQ(*back, r) << j.dump();
  }
  EXPECT_EQ(app_request_to_json(OpenPanelRequest{"files"}).dump(), R"({"kind":"OpenPanel","panel":"files"})");
}

TEST(AppRequests, TheWindowDropsRecordsItCannotRead) {
  const Json bad[] = {
      Json(nullptr),
      Json{{"kind", "Explode"}},
      Json{{"kind", "OpenPanel"}, {"panel", "cellar"}},
      Json{{"kind", "OpenProject"}, {"path", "/x"}, {"prompt", nullptr}, {"agent", nullptr}},
      Json{{"kind", "StartGuide"}, {"title", "g"}, {"steps", Json::array()}},
      Json{{"kind", "StartTour"}, {"id", "Connect-Model"}},
  };
  for (const Json& j : bad) EXPECT_FALSE(app_request_from_json(j).ok()) << j.dump();
  AppSeam seam;
  seam.put(Json{{"kind", "Explode"}});
  auto taken = take_app_request(seam);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->ok());
  EXPECT_FALSE(take_app_request(seam));
}

TEST(Registration, EveryAppControlToolHasABody) {
  tools::ToolRegistry registry;
  register_app_control_tools(registry);
  for (const char* name : {"DescribeApp", "OpenPanel", "OpenProject", "SetSetting", "ShowCoachMark", "StartGuide",
                           "StartTour", "DismissGuide", "RestartVessarin"}) {
    EXPECT_TRUE(registry.handler(name).has_value()) << name;
  }
  auto out = (*registry.handler("OpenPanel"))(Json{{"panel", "files"}}, tools::call_context_without_run(headless()));
  EXPECT_EQ(out.text, "(No desktop app here to open the files panel \u2014 headless/sub-agent context.)");
}

}  // namespace
}  // namespace vessarin::app_control
