// RestartVessarin end to end with real processes: CMake builds a small
// project laid out like this program's tree (its "vessarin" is a script that
// leaves a marker), a child process runs the tool and exits, and the restarter
// (this test binary in restarter mode) starts the staged build once the child
// is gone. Also a failing build's quoted tail and a stop during the build.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "app_control/app_control.hpp"
#include "app_control/restart_build.hpp"
#include "platform/process.hpp"
#include "platform/restarter.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"

namespace vessarin::app_control {
namespace {

namespace stdfs = std::filesystem;
using agent::RunContext;

std::vector<std::string> own_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

using vessarin::testing::read_text;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Run as the old program: the child named by VESSARIN_APPCTL_CHILD (a folder
// holding "source", "ws" and "data") runs the tool as a window's attended run
// with its closeout done, writes the answer, lives on until the test
// leaves "release" in the folder (so the restarter has to wait for it), notes
// when it leaves and exits.
int run_as_old_program(const stdfs::path& dir) {
  auto channel = std::make_shared<AppRequestChannel>();
  agent::Run run;
  RunContext& ctx = run.ctx;
  ctx = agent::make_attended_run_context();
  ctx.workspace_root = dir / "ws";
  ctx.project_root = ctx.workspace_root;
  ctx.sandbox_mode = agent::SandboxMode::Off;
  ctx.marks->remembered = true;
  ctx.marks->mission_closed = true;
  ctx.marks->notes_set = true;
  RestartDeps deps = system_restart_deps(nullptr);
  deps.source_root = [dir] { return std::optional<stdfs::path>(dir / "source"); };
  deps.data_dir = [dir] { return std::optional<stdfs::path>(dir / "data"); };
  auto out = restart_vessarin_tool(Json::object(), ctx,
                                   WindowLink::for_call(channel, tools::ToolCallContext{ctx, &run, "call-1"}), deps);
  const std::vector<PostedAppRequest> posted = channel->take_all();
  const bool quit_posted =
      posted.size() == 1 && std::holds_alternative<QuitForRestartRequest>(posted[0].request);
  // Written whole at once: the test reads it as soon as the file exists.
  const std::string answer =
      std::string(out.ok ? "ok\n" : "error\n") + (quit_posted ? "quit\n" : "no quit\n") + out.text;
  if (!fs::write_file_atomic(dir / "answer.txt", answer).ok()) return 5;
  // The old program lives on after its answer, as the real one does while
  // it closes its window: the test checks that the new program starts only
  // after this one has ended, which a short-lived one could not show.
  if (!::vessarin::testing::wait_for_file(dir / "release")) return 4;
  std::ofstream(dir / "old-exit-ns.txt") << now_ns();
  return out.ok ? 0 : 3;
}

// This binary doubles as the restarter (spawn_restarter starts the running
// program) and as the old program; either role ends before any test runs.
const bool kRanInAnotherRole = [] {
  const std::vector<std::string> args = own_args();
  if (platform::is_relaunch(args)) {
    const int code = platform::run_restarter(platform::parse_relaunch_args(args));
    std::cerr.flush();
    std::_Exit(code);
  }
  if (const char* dir = std::getenv("VESSARIN_APPCTL_CHILD"); dir && *dir) std::_Exit(run_as_old_program(dir));
  return false;
}();

using TempDir = ::vessarin::testing::TempDir;

void write(const stdfs::path& p, std::string_view text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A tree with the program's layout whose `vessarin` target runs `recipe`
// (a shell command) and then produces bin/vessarin from launcher.sh.
void make_project(const stdfs::path& root, std::string_view recipe) {
  write(root / "launcher.sh",
        "#!/bin/sh\n"
        "# The rebuilt program: records that it was started, with its arguments.\n"
        "date +%s%N > \"$1/new-program-started.txt\"\n"
        "echo \"$@\" >> \"$1/new-program-started.txt\"\n");
  std::string cmake =
      "cmake_minimum_required(VERSION 3.20)\n"
      "project(fake_vessarin NONE)\n"
      "add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/vessarin\n"
      "  COMMAND sh -c [[" + std::string(recipe) + "]]\n"
      "  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin\n"
      "  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/launcher.sh ${CMAKE_BINARY_DIR}/bin/vessarin\n"
      "  DEPENDS ${CMAKE_SOURCE_DIR}/launcher.sh VERBATIM)\n"
      "add_custom_target(vessarin DEPENDS ${CMAKE_BINARY_DIR}/bin/vessarin)\n";
  write(root / "CMakeLists.txt", cmake);
  write(root / "app" / "CMakeLists.txt", "");
  write(root / "core" / "CMakeLists.txt", "");
  stdfs::permissions(root / "launcher.sh", stdfs::perms::owner_all, stdfs::perm_options::add);
}

class RestartIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(tmp.path() / "ws");
    ctx = agent::make_attended_run_context();
    ctx.workspace_root = tmp.path() / "ws";
    ctx.project_root = ctx.workspace_root;
    ctx.sandbox_mode = agent::SandboxMode::Off;
    ctx.marks->remembered = true;
    ctx.marks->mission_closed = true;
    ctx.marks->notes_set = true;
    deps.source_root = [this] { return std::optional<stdfs::path>(tmp.path() / "source"); };
    deps.data_dir = [this] { return std::optional<stdfs::path>(tmp.path() / "data"); };
    deps.spawn_restarter = [this](std::uint32_t, const stdfs::path& program,
                                  const stdfs::path&) -> Result<std::uint32_t> {
      spawned.push_back(program);
      return std::uint32_t{0};
    };
  }

  WindowLink window() { return WindowLink::for_call(channel, tools::ToolCallContext{ctx, &run, "call-1"}); }

  TempDir tmp;
  std::shared_ptr<AppRequestChannel> channel = std::make_shared<AppRequestChannel>();
  agent::Run run;
  RunContext& ctx = run.ctx;
  RestartDeps deps;
  std::vector<stdfs::path> spawned;
};

TEST_F(RestartIntegration, RebuildsAndTheRestarterStartsTheNewProgramAfterTheOldOneExits) {
  make_project(tmp.path() / "source", "echo building");
  platform::ChildProcess::Options o;
  o.argv = {stdfs::read_symlink("/proc/self/exe").string()};
  o.env.set["VESSARIN_APPCTL_CHILD"] = tmp.path().string();
  o.pipe_stdin = false;
  auto old = platform::ChildProcess::spawn(std::move(o));
  ASSERT_TRUE(old.ok()) << old.error().message;
  const int old_pid = (*old)->pid();
  // The rebuild takes a while; the answer comes after it.
  ASSERT_TRUE(::vessarin::testing::wait_for_file(tmp.path() / "answer.txt", std::chrono::milliseconds(180'000)))
      << (*old)->read_stderr();
  const std::string answer = read_text(tmp.path() / "answer.txt");
  const stdfs::path marker = tmp.path() / "ws" / "new-program-started.txt";
  if (answer.starts_with("ok\n")) {
    // The restarter sleeps between its looks at the old program; one that
    // did not wait would have started the new program instead.
    std::optional<pid_t> restarter;
    ASSERT_TRUE(::vessarin::testing::wait_until([&] {
      if (!restarter) {
        restarter = ::vessarin::testing::process_with_command_line("--relaunch --wait-pid " +
                                                                   std::to_string(old_pid) + " ");
      }
      return (restarter && ::vessarin::testing::process_sleeps(*restarter)) || stdfs::exists(marker);
    }));
    EXPECT_FALSE(stdfs::exists(marker)) << "the new program started while the old one lived";
  }
  std::ofstream(tmp.path() / "release") << "";
  ASSERT_TRUE((*old)->wait(std::chrono::milliseconds(60'000)));
  ASSERT_EQ((*old)->exit_code(), std::optional<int>(0)) << answer << (*old)->read_stderr();
  EXPECT_TRUE(answer.starts_with("ok\nquit\nVessarin is restarting with " + (tmp.path() / "data" / "run").string() +
                                 "/vessarin-"))
      << answer;
  EXPECT_TRUE(stdfs::is_regular_file(tmp.path() / "source" / "build-next" / "bin" / "vessarin"));

  // The restarter waits for the old program, then starts the staged build.
  // The new program writes two lines: its start time and its arguments.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    const std::string text = stdfs::exists(marker) ? read_text(marker) : std::string();
    return std::count(text.begin(), text.end(), '\n') >= 2;
  })) << "the rebuilt program was never started";
  std::istringstream lines(read_text(marker));
  std::int64_t started_ns = 0;
  std::string args;
  lines >> started_ns;
  lines.ignore();
  std::getline(lines, args);
  const std::int64_t old_exit_ns = std::stoll(read_text(tmp.path() / "old-exit-ns.txt"));
  EXPECT_GT(started_ns, old_exit_ns);
  EXPECT_EQ(args, (tmp.path() / "ws").string());

  // The restarter started the staged copy, not the build folder's program.
  const auto staged = staged_programs(tmp.path() / "data" / "run");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(read_text(staged[0]), read_text(tmp.path() / "source" / "launcher.sh"));
}

TEST_F(RestartIntegration, AFailingBuildQuotesTheLast1200CharactersOfItsOutput) {
  make_project(tmp.path() / "source",
               "i=0; while [ $i -lt 60 ]; do echo \"noise line $i ................................................\"; "
               "i=$((i+1)); done; echo 'error: the-last-compiler-message'; exit 7");
  auto out = restart_vessarin_tool(Json::object(), ctx, window(), deps);
  ASSERT_FALSE(out.ok);
  const std::string prefix = "cmake --build --target vessarin failed (status exit code: ";
  ASSERT_TRUE(out.text.starts_with(prefix)) << out.text;
  const std::size_t tail_at = out.text.find("). ");
  ASSERT_NE(tail_at, std::string::npos);
  const std::string tail = out.text.substr(tail_at + 3);
  EXPECT_EQ(text::char_count(tail), kBuildTailChars) << tail;
  EXPECT_NE(tail.find("error: the-last-compiler-message"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("noise line 0 "), std::string::npos);
  EXPECT_TRUE(spawned.empty());
  EXPECT_FALSE(stdfs::exists(tmp.path() / "data" / "run"));
  EXPECT_EQ(channel->pending(), 0u);
}

TEST_F(RestartIntegration, StopDuringTheBuildKillsItAndStagesNothing) {
  const stdfs::path pid_file = tmp.path() / "build-pid.txt";
  // The build sleeps longer than the test may run: only the stop can end it.
  make_project(tmp.path() / "source", "echo $$ > '" + pid_file.string() + "'; exec sleep 3600");
  ToolOutput out;
  std::thread worker([&] { out = restart_vessarin_tool(Json{{"rebuild", "false"}}, ctx, window(), deps); });
  const bool started = ::vessarin::testing::wait_until([&] {
    return stdfs::exists(pid_file) && read_text(pid_file).ends_with('\n');
  });
  if (!started) {
    ctx.cancel.cancel();  // lets the worker end before the test fails
    worker.join();
    FAIL() << "the build never started (a text `rebuild` still rebuilds)";
  }
  const int build_pid = std::stoi(read_text(pid_file));
  ctx.cancel.cancel();
  worker.join();
  EXPECT_EQ(out, ToolOutput::error("RestartVessarin cancelled during cmake --build."));
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return !platform::process_alive(build_pid); }));
  EXPECT_TRUE(spawned.empty());
  EXPECT_FALSE(stdfs::exists(tmp.path() / "data" / "run"));
}

TEST_F(RestartIntegration, ABuildThatLeavesNoProgramIsReported) {
  make_project(tmp.path() / "source", "true");
  // Replace the recipe's output with a target that builds nothing.
  write(tmp.path() / "source" / "CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.20)\nproject(fake_vessarin NONE)\nadd_custom_target(vessarin COMMAND true)\n");
  auto out = restart_vessarin_tool(Json::object(), ctx, window(), deps);
  EXPECT_EQ(out, ToolOutput::error("cmake --build succeeded but " +
                                   (tmp.path() / "source" / "build-next" / "bin" / "vessarin").string() +
                                   " is missing"));
}

}  // namespace
}  // namespace vessarin::app_control
