// The run-end type-check: the first marker in the workspace root picks the
// checker, an edited file with one of its extensions (any ASCII case) makes
// it run once, a failure is the report to feed back, and the run's stop flag
// ends it with its whole process group and no report.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "shell/auto_diagnostics.hpp"
#include "shell/shell_test_support.hpp"
#include "support/wait.hpp"

namespace vessarin::shell {
namespace {

using testing::TempDir;
using testing::write_text;

TEST(AutoDiagnostics, TheFirstMarkerPicksTheCheckAndAnEditedExtensionTriggersIt) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // markers made as files
    std::vector<std::string> folders;  // markers made as folders
    std::vector<std::string> edited;
    const char* command;  // the row chosen; nullptr: none
    bool due;
  };
  const Case cases[] = {
      {"Cargo.toml wins over tsconfig.json", {"Cargo.toml", "tsconfig.json"}, {}, {"src/app.ts"},
       "cargo check --workspace --message-format=short --quiet", false},
      {"capital extension", {"Cargo.toml"}, {}, {"src/MAIN.RS"},
       "cargo check --workspace --message-format=short --quiet", true},
      {"only markdown", {"tsconfig.json"}, {}, {"README.md"}, "npx --no-install tsc --noEmit", false},
      {"any edited path counts", {"tsconfig.json"}, {}, {"README.md", "web/view.Tsx"},
       "npx --no-install tsc --noEmit", true},
      {"setup.py alone", {"setup.py"}, {}, {"pkg/mod.py"}, "python3 -m compileall -q .", true},
      {"pyproject before setup.py", {"setup.py", "pyproject.toml", "go.mod"}, {}, {"x.go"}, "go build ./...",
       true},
      {"a marker folder", {}, {"go.mod"}, {"main.go"}, "go build ./...", true},
      {"no marker", {}, {}, {"main.rs"}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.files) write_text(dir.path() / f, "");
    for (const auto& f : c.folders) std::filesystem::create_directories(dir.path() / f);
    const AutoDiagnosticCheck* check = auto_diagnostic_check_for(dir.path());
    if (c.command == nullptr) {
      EXPECT_EQ(check, nullptr);
      EXPECT_EQ(auto_diagnostics_report(dir.path(), c.edited), std::nullopt);
      continue;
    }
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->command, c.command);
    EXPECT_EQ(auto_diagnostic_check_due(*check, c.edited), c.due);
    // A check that is not due runs nothing, so reports nothing.
    if (!c.due) {
      EXPECT_EQ(auto_diagnostics_report(dir.path(), c.edited), std::nullopt);
    }
  }
}

TEST(AutoDiagnostics, AFailingCheckIsReportedAndAPassingOneIsNot) {
  TempDir dir;
  write_text(dir.path() / "setup.py", "");
  write_text(dir.path() / "good.py", "x = 1\n");
  EXPECT_EQ(auto_diagnostics_report(dir.path(), {"good.py"}), std::nullopt);

  write_text(dir.path() / "bad.py", "def broken(:\n");
  const auto report = auto_diagnostics_report(dir.path(), {"good.py", "bad.py"});
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->starts_with("$ python3 -m compileall -q .\nFAIL\n")) << *report;
  EXPECT_NE(report->find("bad.py"), std::string::npos) << *report;
  EXPECT_NE(report->find("[exit 1]"), std::string::npos) << *report;
}

// Gone, or only a zombie waiting to be reaped.
bool diagnostics_process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string stat = testing::read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(AutoDiagnostics, TheStopFlagEndsTheCheckAndItsProcessGroupWithoutAReport) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  write_text(bin / "cargo",
             "#!/bin/sh\nsleep 600 &\necho $! > \"" + (dir.path() / "child.pid").string() + "\"\necho $$ > \"" +
                 (dir.path() / "cargo.pid").string() + "\"\nwait\n");
  ::chmod((bin / "cargo").c_str(), 0755);
  testing::ScopedEnv path("PATH", (bin.string() + ":" + std::string(::getenv("PATH"))).c_str());
  write_text(dir.path() / "ws" / "Cargo.toml", "");

  CancelFlag stop;
  std::jthread stopper([&] {
    if (::vessarin::testing::wait_for_file(dir.path() / "cargo.pid", std::chrono::seconds(30))) stop.cancel();
  });
  const auto report = auto_diagnostics_report(dir.path() / "ws", {"src/lib.rs"}, stop);
  stopper.join();
  EXPECT_TRUE(stop.is_cancelled());
  EXPECT_EQ(report, std::nullopt);
  for (const char* name : {"cargo.pid", "child.pid"}) {
    const std::string text = testing::read_text(dir.path() / name);
    ASSERT_FALSE(text.empty()) << name;
    const pid_t pid = static_cast<pid_t>(std::stol(text));
    EXPECT_TRUE(::vessarin::testing::wait_until([&] { return !diagnostics_process_alive(pid); }, std::chrono::seconds(10)))
        << name << " " << pid;
  }
}

}  // namespace
}  // namespace vessarin::shell
