// The automation tools on a file-backed automations file: every schedule
// check in order, the created record and its answer, the list's lines, and an
// unparseable file that is moved aside instead of being saved over.
#include "agent/vessarin/automation_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "agent/vessarin/dispatcher.hpp"
#include "brain/base/automations.hpp"
#include "brain/base/write_lock.hpp"
#include "support/fake_brain_tool_services.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_output_print.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace automation_tools_test {

namespace stdfs = std::filesystem;
using tools::ToolOutput;

// Runs the automation tools by name through the dispatcher, on an automations file inside a temp
// folder. A test builds its own Fixture, makes calls through call(), then checks the answer text,
// the file on disk, or the records loaded back through maintenance.automations. services keeps the
// addresses of clock and maintenance, and the notice callback captures this, so a Fixture must
// stay where it was built. Notices land in the notices list unless a call brings a sink of its
// own.
struct Fixture {
  testing::TempDir dir{"vessarin-automations"};
  // In UTC this is 2027-01-15T08:00:00.123Z, the created_at that a new record must carry. The odd
  // 123 shows that milliseconds reach the file.
  ManualClock clock{1'800'000'000'123};
  brain::MaintenanceServices maintenance;
  BrainToolServices services;
  RunContext ctx;
  std::vector<std::string> notices;
  Fixture() {
    testing::FakeAutomationsFile(clock).fill(maintenance);
    services.memory.clock = &clock;
    services.memory.maintenance = &maintenance;
    services.notify_operator = [this](const std::string& text) { notices.push_back(text); };
    ctx.workspace_root = dir.path();
    ctx.project_root = dir.path();
  }
  ToolOutput call(std::string_view name, const Json& args = Json::object()) {
    return dispatch_brain_tool(name, args, tools::call_context_without_run(ctx), services);
  }
  stdfs::path file() const { return testing::FakeAutomationsFile::path_of(dir.path()); }
};

// The schedule comes in as JSON text so that a table row can hold wrong types, such as a numeric
// kind or a bare string. Text that does not parse throws here, so a mistyped row fails the test
// before the tool is called.
Json create_args(const char* schedule) {
  return {{"title", "Nightly"}, {"prompt", "Run the tests"}, {"schedule", Json::parse(schedule)}};
}

// Pins how lenient the schedule reader is. The kind is trimmed and its case ignored, and "+7:+05"
// reads as 07:05. "09:30:00" fails on the minute, because what follows the first colon is taken as
// one part. A secs of the wrong type is refused even when a good seconds stands beside it. A
// minute of 4000000000000 must fail the range check, not wrap to a small number.
TEST(AutomationCreate, ScheduleTable) {
  const struct {
    const char* schedule;
    const char* outcome;  // the description, or the error text
    bool ok;
  } cases[] = {
      {R"({"kind":"  DAILY-AT ","time":"9:5"})", "daily at 09:05 UTC", true},
      {R"({"kind":"daily","time":"24:00"})", "AutomationCreate: daily-at must be a valid UTC HH:MM time", false},
      {R"({"kind":"daily","time":"09:30:00"})", "AutomationCreate: daily-at minute must be numeric", false},
      {R"({"kind":"daily","time":":30"})", "AutomationCreate: daily-at hour must be numeric", false},
      {R"({"kind":"daily","time":"0930"})", "AutomationCreate: daily-at time must be HH:MM", false},
      {R"({"kind":"daily","time":"+7:+05"})", "daily at 07:05 UTC", true},
      {R"({"kind":"daily","time":930})",
       "AutomationCreate: schedule.time (HH:MM) or hour/minute is required for daily-at", false},
      {R"({"kind":"daily","hour":7,"minute":45})", "daily at 07:45 UTC", true},
      {R"({"kind":"daily","hour":7,"minute":4000000000000})",
       "AutomationCreate: daily-at must be a valid UTC HH:MM time", false},
      {R"({"kind":"every","secs":"5"})", "AutomationCreate: schedule.secs is required for every-N-seconds", false},
      {R"({"kind":"every","secs":"5","seconds":5})",
       "AutomationCreate: schedule.secs is required for every-N-seconds", false},
      {R"({"kind":"every","seconds":5})", "every 5 seconds", true},
      {R"({"kind":"every-n-secs","secs":1.5})", "AutomationCreate: schedule.secs is required for every-N-seconds",
       false},
      {R"({"kind":"every","secs":-3})", "AutomationCreate: schedule.secs is required for every-N-seconds", false},
      {R"({"kind":"every-n-seconds","secs":0})", "AutomationCreate: schedule.secs must be greater than 0", false},
      {R"({"kind":"once","at":" 2030-01-02T03:04:05+01:00 "})", "once at 2030-01-02T03:04:05+01:00", true},
      {R"({"kind":"once-at","at":"tomorrow"})", "AutomationCreate: schedule.at must be an RFC3339 instant", false},
      {R"({"kind":"once-at"})", "AutomationCreate: schedule.at is required for once-at", false},
      {R"({"kind":"hourly"})", "AutomationCreate: schedule.kind must be every, daily-at, or once-at", false},
      {R"({"kind":5,"secs":5})", "AutomationCreate: schedule.kind must be every, daily-at, or once-at", false},
      {R"({})", "AutomationCreate: schedule.kind must be every, daily-at, or once-at", false},
      {R"("daily")", "AutomationCreate: schedule must be an object", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule);
    // A new fixture for each row: a file created by an accepted row would spoil the check that a
    // refused row leaves none.
    Fixture f;
    const ToolOutput out = f.call("AutomationCreate", create_args(c.schedule));
    EXPECT_EQ(out.ok, c.ok) << out.text;
    if (c.ok) {
      // Only the end of the answer is compared, since the id before it differs from call to call.
      // The first row must end in ") — schedule: daily at 09:05 UTC; enabled: true."
      EXPECT_TRUE(out.text.ends_with(") \u2014 schedule: " + std::string(c.outcome) + "; enabled: true.")) << out.text;
    } else {
      EXPECT_EQ(out.text, c.outcome);
      EXPECT_FALSE(stdfs::exists(f.file()));
    }
  }
}

TEST(AutomationCreate, ChecksTitlePromptAndScheduleInOrder) {
  Fixture f;
  // The three calls supply one more argument each time, and the error names the first one still
  // lacking. A prompt of blanks counts as lacking.
  EXPECT_EQ(f.call("AutomationCreate", Json::object()), ToolOutput::error("AutomationCreate: missing title"));
  EXPECT_EQ(f.call("AutomationCreate", {{"title", "t"}, {"prompt", "  "}}),
            ToolOutput::error("AutomationCreate: missing prompt"));
  EXPECT_EQ(f.call("AutomationCreate", {{"title", "t"}, {"prompt", "p"}}),
            ToolOutput::error("AutomationCreate: missing schedule"));
  EXPECT_FALSE(stdfs::exists(f.file()));
}

TEST(AutomationCreate, AppendsTheRecordAndListsIt) {
  Fixture f;
  // Listing before any file exists is a success with its own sentence, not an error.
  EXPECT_EQ(f.call("AutomationList"), ToolOutput::success("No automations configured."));
  const ToolOutput first = f.call("AutomationCreate", create_args(R"({"kind":"every","secs":60})"));
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_TRUE(first.text.starts_with("Created automation \"Nightly\" (id: qst_")) << first.text;
  ASSERT_TRUE(f.call("AutomationCreate", {{"title", " Weekly "},
                                          {"prompt", " Tidy "},
                                          {"schedule", {{"kind", "once"}, {"at", "2031-05-06T07:08:09Z"}}}})
                  .ok);
  // Loads from disk instead of relying on the answers, so the checks below cover what was saved
  // and that the second record came after the first.
  auto loaded = f.maintenance.automations->load_automations(f.dir.path());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->automations.size(), 2u);
  const brain::Automation& a = loaded->automations[0];
  // Four characters for the "qst_" prefix and 36 for the rest of the id.
  EXPECT_EQ(a.id.size(), 4u + 36u);
  EXPECT_NE(first.text.find(a.id), std::string::npos);
  EXPECT_EQ(a.title, "Nightly");
  EXPECT_EQ(a.prompt, "Run the tests");
  EXPECT_EQ(a.schedule, brain::Schedule{brain::ScheduleEvery{60}});
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.created_at, "2027-01-15T08:00:00.123Z");
  // Created as " Weekly ", so the title is trimmed before it is stored.
  EXPECT_EQ(loaded->automations[1].title, "Weekly");

  // A paused reason of blanks is not shown; a real one is.
  std::vector<brain::Automation> list = loaded->automations;
  list[0].paused_reason = "   ";
  list[1].paused_reason = "provider down";
  list[1].enabled = false;
  list[1].last_run = "2031-05-06T07:08:10Z";
  ASSERT_TRUE(f.maintenance.automations->save_automations(f.dir.path(), list));
  // Records are listed in file order, joined by a newline with none at the end. An unset last_run
  // reads "never", and the paused_reason part is left out altogether when there is nothing to
  // show.
  EXPECT_EQ(f.call("AutomationList"),
            ToolOutput::success("- Nightly (id: " + list[0].id +
                                ") \u2014 schedule: every 60 seconds; enabled: true; last_run: never\n- Weekly (id: " +
                                list[1].id +
                                ") \u2014 schedule: once at 2031-05-06T07:08:09Z; enabled: false; last_run: "
                                "2031-05-06T07:08:10Z; paused_reason: provider down"));
}

TEST(AutomationCreate, AnUnparseableFileIsMovedAsideNotReplaced) {
  Fixture f;
  stdfs::create_directories(f.file().parent_path());
  // JSON that stops halfway through a record. The same bytes must turn up in the file that was
  // moved aside.
  testing::write_text(f.file(), "{\"automations\": [ {\"id\": ");
  const ToolOutput out = f.call("AutomationCreate", create_args(R"({"kind":"every","secs":60})"));
  EXPECT_FALSE(out.ok);
  std::vector<stdfs::path> moved;
  for (const auto& e : stdfs::directory_iterator(f.file().parent_path())) {
    if (e.path().filename().string().starts_with("automations.json.corrupt-")) moved.push_back(e.path());
  }
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(testing::read_text(moved[0]), "{\"automations\": [ {\"id\": ");
  EXPECT_FALSE(stdfs::exists(f.file()));  // no list holding only the new automation
  EXPECT_NE(out.text.find(moved[0].string()), std::string::npos) << out.text;
  // This call has no run, so the notice goes to services.notify_operator, and just once.
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_NE(f.notices[0].find(moved[0].string()), std::string::npos);
}

TEST(AutomationCreate, InARunTheOperatorHearsThroughTheCallsSink) {
  Fixture f;
  stdfs::create_directories(f.file().parent_path());
  testing::write_text(f.file(), "not json");
  std::vector<std::string> run_notices;
  const NoticeSink run_sink([&](const std::string& text) { run_notices.push_back(text); });
  tools::ToolCallContext call = tools::call_context_without_run(f.ctx);
  // The call keeps only a pointer, so run_sink has to outlive the dispatch below.
  call.notices = &run_sink;
  // Listing still succeeds after the bad file is moved aside, while AutomationCreate answers the
  // same situation with an error.
  EXPECT_TRUE(dispatch_brain_tool("AutomationList", Json::object(), call, f.services).ok);
  ASSERT_EQ(run_notices.size(), 1u);
  EXPECT_TRUE(run_notices[0].starts_with("The automations file could not be parsed and was moved aside to "))
      << run_notices[0];
  // The call's sink takes the place of services.notify_operator; the operator is not told twice.
  EXPECT_TRUE(f.notices.empty());
}

TEST(AutomationCreate, WithoutTheStoreTheToolsSaySo) {
  Fixture f;
  // Both tools must check for a null store and answer with an error instead of using the pointer.
  f.services.memory.maintenance = nullptr;
  EXPECT_EQ(f.call("AutomationCreate", create_args(R"({"kind":"every","secs":60})")),
            ToolOutput::error("AutomationCreate: no automations store is set up in this program."));
  EXPECT_FALSE(f.call("AutomationList").ok);
}

// Creating means loading the list, adding to it and saving it whole, so two writers without a
// shared lock would drop each other's records. Processes are used because the lock must hold
// between programs, not just between threads.
TEST(AutomationCreate, TwoProcessesCreatingAtOnceKeepEveryAutomation) {
  Fixture f;
  constexpr int kPerProcess = 10;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code, as a failed EXPECT here would not reach the
    // parent's results. It leaves by _exit, which skips destructors, among them that of the temp
    // folder the parent still reads.
    if (pid == 0) {
      // Lock retries wait on real time here: a manual clock would spend them at once.
      f.services.memory.clock = nullptr;
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        Json args = create_args(R"({"kind":"every","secs":60})");
        args["title"] = "p" + std::to_string(p) + "-" + std::to_string(i);
        // A lock wait that timed out on a busy machine is retried, as its text asks.
        auto out = f.call("AutomationCreate", args);
        // Only a lock timeout is tried again, at most 50 times; any other error counts as a
        // failure at once.
        for (int tries = 0; !out.ok && out.text.find(brain::kWriteLockTimeout) != std::string::npos && tries < 50;
             ++tries) {
          out = f.call("AutomationCreate", args);
        }
        if (!out.ok) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto loaded = f.maintenance.automations->load_automations(f.dir.path());
  ASSERT_TRUE(loaded);
  // Titles differ by process and index, from p0-0 to p1-9, so a set of 20 means that no create was
  // lost or overwritten.
  std::set<std::string> titles;
  for (const auto& a : loaded->automations) titles.insert(a.title);
  EXPECT_EQ(titles.size(), 2u * kPerProcess);
}

}  // namespace automation_tools_test
}  // namespace vessarin::agent::vessarin
