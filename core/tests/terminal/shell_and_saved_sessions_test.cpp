// Shell kinds on a PATH made for the test, and the saved tab list: its
// exact written form and how a file becomes the panel's tabs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "terminal/panel.hpp"
#include "util/fs.hpp"

namespace vessarin::terminal {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Writes a file with the given mode, making its parent folders first. The stream is a temporary
// that closes at the end of its statement, so the text is written before the mode is set, and
// chmod makes the mode independent of the umask. The default 0755 suits programs; data files pass
// 0644.
void tss_write(const std::filesystem::path& path, const std::string& text, unsigned mode = 0755) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

TEST(ShellProfileTest, ParsesStoredAndTypedNames) {
  // Names are trimmed and compared without regard to case, and one kind can have several names. A
  // name ending in ".exe" gives no value, as an empty one does.
  EXPECT_EQ(parse_shell_profile("  PWSH \t"), ShellProfile::PowerShell);
  EXPECT_EQ(parse_shell_profile("PowerShell"), ShellProfile::PowerShell);
  EXPECT_EQ(parse_shell_profile("CoMmAnD"), ShellProfile::Cmd);
  EXPECT_EQ(parse_shell_profile("zsh"), ShellProfile::Zsh);
  EXPECT_EQ(parse_shell_profile("sh"), ShellProfile::Sh);
  EXPECT_FALSE(parse_shell_profile(""));
  EXPECT_FALSE(parse_shell_profile("powershell.exe"));
  EXPECT_FALSE(parse_shell_profile("bash.exe"));
  // The name written to the saved tab list must read back as the same kind, or a tab would change
  // its shell on the next load.
  for (ShellProfile p : kAllShellProfiles) EXPECT_EQ(parse_shell_profile(shell_stored_name(p)), p);
}

TEST(ShellProfileTest, AvailableKindsAndLaunchOnATemporaryPath) {
  TempDir dir{"vessarin-term-path"};
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  tss_write(a / "bash", "#!/bin/sh\n");
  tss_write(a / "plain", "text", 0644);
  std::filesystem::create_directories(b);
  std::filesystem::create_symlink("/bin/sh", b / "sh");
  std::filesystem::create_symlink(a / "plain", b / "zsh");  // a link to a file that cannot run
  std::filesystem::create_directories(b / "pwsh");           // a folder is no program
  // Only these two folders are searched, "a" before "b", so the shells installed on the machine do
  // not affect the results.
  ScopedEnv path{"PATH", a.string() + ":" + b.string()};
  // Unset, because a value from the developer's own environment would replace the launch commands
  // checked below.
  ScopedEnv over{"VESSARIN_TERMINAL_SHELL", std::nullopt};

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> want;
  } cases[] = {{"bash", a / "bash"}, {"sh", b / "sh"}, {"zsh", std::nullopt}, {"pwsh", std::nullopt},
               {"plain", a / "plain"}, {"missing", std::nullopt}};
  // The result is the path as found in the PATH folder: for "sh" the link in "b", not the /bin/sh
  // it points to.
  for (const auto& c : cases) EXPECT_EQ(find_on_path(c.name), c.want) << c.name;

  // No zsh, no pwsh: Bash and Sh, Bash first.
  EXPECT_EQ(available_shell_profiles(), (std::vector<ShellProfile>{ShellProfile::Bash, ShellProfile::Sh}));
  EXPECT_EQ(default_shell_profile(), ShellProfile::Bash);
  // A wanted kind that is not in the list falls back, here to Bash, the first available one. The
  // wanted name is trimmed like a typed one, as " sh " shows.
  EXPECT_EQ(choose_default_profile("powershell", available_shell_profiles()), ShellProfile::Bash);
  EXPECT_EQ(choose_default_profile(" sh ", available_shell_profiles()), ShellProfile::Sh);

  const LaunchCommand bash = shell_launch_command(ShellProfile::Bash);
  EXPECT_EQ(bash.program, (a / "bash").string());
  EXPECT_EQ(bash.args, (std::vector<std::string>{"--login", "-i"}));
  const LaunchCommand zsh = shell_launch_command(ShellProfile::Zsh);
  EXPECT_EQ(zsh.program, "zsh");  // bare: the start reports the missing program
  EXPECT_EQ(zsh.args, (std::vector<std::string>{"-l", "-i"}));
  EXPECT_EQ(shell_launch_command(ShellProfile::PowerShell).args, (std::vector<std::string>{"-NoLogo", "-NoExit"}));
  EXPECT_EQ(shell_launch_command(ShellProfile::Sh).args, (std::vector<std::string>{"-i"}));
  {
    // An override of nothing but spaces and tabs counts as not set, so the shell is still looked
    // up on PATH.
    ScopedEnv blank{"VESSARIN_TERMINAL_SHELL", "  \t"};
    EXPECT_EQ(shell_launch_command(ShellProfile::Sh).program, (b / "sh").string());
  }
  {
    // A non-blank override is taken whole as the program: it is not trimmed or split at spaces,
    // and the arguments of the shell kind are dropped.
    ScopedEnv kept{"VESSARIN_TERMINAL_SHELL", " /bin/my shell -x"};
    const LaunchCommand c = shell_launch_command(ShellProfile::Bash);
    EXPECT_EQ(c.program, " /bin/my shell -x");
    EXPECT_TRUE(c.args.empty());
  }
  {
    ScopedEnv no_path{"PATH", std::nullopt};
    EXPECT_FALSE(find_on_path("sh"));
    // Sh is listed even when no program can be found, so the panel still has a kind to offer.
    EXPECT_EQ(available_shell_profiles(), std::vector<ShellProfile>{ShellProfile::Sh});
  }
  const auto env = terminal_child_environment();
  EXPECT_EQ(env.at("TERM"), "xterm-256color");
  EXPECT_EQ(env.at("COLORTERM"), "truecolor");
  // PATH is back to the two folders once the scope that unset it has ended, and the child inherits
  // it beside the terminal variables.
  EXPECT_EQ(env.at("PATH"), a.string() + ":" + b.string());
}

TEST(SavedSessionsTest, WritesTheExactPrettyForm) {
  TerminalSessionsDoc doc;
  doc.active_id = 3;
  // The second id is the largest unsigned 64-bit value. A signed integer or a double could not
  // hold it exactly, so it shows that ids keep their full range when written and when read back.
  doc.sessions = {{3, "Build \"x\"", true, "bash"}, {std::numeric_limits<std::uint64_t>::max(), "Max", false, "sh"}};
  EXPECT_EQ(format_terminal_sessions(doc),
            "{\n"
            "  \"active_id\": 3,\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"id\": 3,\n"
            "      \"name\": \"Build \\\"x\\\"\",\n"
            "      \"custom_name\": true,\n"
            "      \"profile\": \"bash\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": 18446744073709551615,\n"
            "      \"name\": \"Max\",\n"
            "      \"custom_name\": false,\n"
            "      \"profile\": \"sh\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty document has no active tab, which is written as null and not as 0.
  EXPECT_EQ(format_terminal_sessions({}), "{\n  \"active_id\": null,\n  \"sessions\": []\n}");
  auto back = parse_terminal_sessions(format_terminal_sessions(doc));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->sessions[1].id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(back->sessions[0].name, "Build \"x\"");
}

// One saved file and the panel state expected after loading it. The name becomes part of the test
// name, so it may hold only letters, digits and underscores.
struct LoadCase {
  std::string name;
  std::optional<std::string> file;  // none: no file
  std::vector<std::uint64_t> ids;
  std::uint64_t active;
  // The id the next new tab will get: one above the highest loaded id, so ids 3 and 5 give 6.
  std::uint64_t next;
  // True when the whole file is refused: it is renamed, the user gets one notice and the panel
  // starts with a single new tab.
  bool moved_aside = false;
};

class SavedSessionsLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Loading takes three steps: load_sessions starts it, wait_for_sessions_files waits for the file
// work, and take_loaded_sessions puts the result into the panel. Until that last step the panel
// counts as loading and names no loaded workspace.
TEST_P(SavedSessionsLoadTest, LoadsIntoThePanel) {
  const LoadCase& c = GetParam();
  TempDir ws{"vessarin-term-load"};
  // The clock and the list of notices are declared before the panel because it keeps using them
  // through a pointer and a reference. Locals are destroyed in reverse order, so the panel goes
  // first.
  testing::SteppedClock clock(0);
  std::vector<std::string> told;
  TerminalPanelOptions options;
  options.default_shell_setting = "sh";
  options.clock = &clock;
  options.notices = NoticeSink([&](const std::string& text) { told.push_back(text); });
  TerminalPanel panel(std::move(options));
  const auto path = terminal_sessions_path(ws.path());
  if (c.file) tss_write(path, *c.file, 0644);
  panel.load_sessions(ws.path());
  EXPECT_TRUE(panel.sessions_loading());
  EXPECT_FALSE(panel.loaded_workspace);
  panel.wait_for_sessions_files();
  ASSERT_TRUE(panel.take_loaded_sessions());
  EXPECT_FALSE(panel.sessions_loading());
  std::vector<std::uint64_t> ids;
  for (const auto& s : panel.sessions) ids.push_back(s.id);
  EXPECT_EQ(ids, c.ids);
  EXPECT_EQ(panel.active_id, c.active);
  EXPECT_EQ(panel.next_id, c.next);
  EXPECT_EQ(panel.loaded_workspace, ws.path());
  EXPECT_EQ(told.size(), c.moved_aside ? 1u : 0u);
  // A file that was accepted stays in place, and loading does not create one where there was none.
  EXPECT_EQ(std::filesystem::exists(path), c.file.has_value() && !c.moved_aside);
  if (c.moved_aside) {
    // The new name ends in the clock's time in milliseconds, which the test can work out because
    // the clock is its own.
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".corrupt-" + std::to_string(clock.now_ms())));
  }
}

const std::string kU64Max = "18446744073709551615";

// Two kinds of bad input are told apart. An entry with id 0 or a blank name is dropped and the
// file stays; with no entry left, the panel opens one new tab with id 1. A syntax error, a wrong
// type, a repeated key, a missing name or text after the end refuses the whole file. An active id
// without a tab (7 beside 3 and 5) moves to the first tab, and a next id that would pass the
// 64-bit limit stays at it instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    Files, SavedSessionsLoadTest,
    ::testing::Values(
        LoadCase{"missing", std::nullopt, {1}, 1, 2},
        LoadCase{"active_7_tabs_3_5",
                 R"({"active_id":7,"sessions":[{"id":3,"name":"a"},{"id":5,"name":"b","profile":"zsh"}]})", {3, 5}, 3,
                 6},
        LoadCase{"id_0", R"({"active_id":0,"sessions":[{"id":0,"name":"a"}]})", {1}, 1, 2},
        LoadCase{"blank_name", R"({"sessions":[{"id":4,"name":"  "}]})", {1}, 1, 2},
        LoadCase{"u64_max", R"({"active_id":)" + kU64Max + R"(,"sessions":[{"id":)" + kU64Max + R"(,"name":"m"}]})",
                 {std::numeric_limits<std::uint64_t>::max()}, std::numeric_limits<std::uint64_t>::max(),
                 std::numeric_limits<std::uint64_t>::max()},
        LoadCase{"duplicate_id", R"({"active_id":2,"sessions":[{"id":2,"name":"first"},{"id":2,"name":"second"}]})",
                 {2}, 2, 3},
        LoadCase{"trailing_comma", R"({"active_id":1,"sessions":[{"id":1,"name":"a"},]})", {1}, 1, 2, true},
        LoadCase{"string_id", R"({"sessions":[{"id":"1","name":"a"}]})", {1}, 1, 2, true},
        LoadCase{"repeated_key", R"({"sessions":[{"id":3,"name":"a","x":1,"x":2}]})", {1}, 1, 2, true},
        LoadCase{"missing_name", R"({"sessions":[{"id":3}]})", {1}, 1, 2, true},
        LoadCase{"text_after", R"({"sessions":[]} x)", {1}, 1, 2, true}),
    [](const auto& info) { return info.param.name; });

TEST(SavedSessionsTest, ProfilesTitlesAndSaveRoundTrip) {
  TempDir ws{"vessarin-term-save"};
  TerminalPanelOptions options;
  options.default_shell_setting = "sh";
  TerminalPanel panel(std::move(options));
  const auto path = terminal_sessions_path(ws.path());
  tss_write(path,
            R"({"active_id":9,"sessions":[{"id":9,"name":"  spaced  ","custom_name":true,"profile":"pwsh"},)"
            R"({"id":10,"name":"no profile"},{"id":11,"name":"odd","profile":"fish"}]})",
            0644);
  panel.load_sessions(ws.path());
  panel.wait_for_sessions_files();
  ASSERT_TRUE(panel.take_loaded_sessions());
  ASSERT_EQ(panel.sessions.size(), 3u);
  EXPECT_EQ(panel.sessions[0].title, "spaced");
  EXPECT_TRUE(panel.sessions[0].custom_name);
  EXPECT_EQ(panel.sessions[0].profile, ShellProfile::PowerShell);
  // A missing profile and an unknown one are handled differently: the first gives Cmd, while
  // "fish" gives the panel's default.
  EXPECT_EQ(panel.sessions[1].profile, ShellProfile::Cmd);
  EXPECT_EQ(panel.sessions[2].profile, panel.default_profile);
  std::filesystem::remove_all(ws.path() / ".vessarin");
  panel.save_sessions();  // the folder is made again
  // Saving also works in the background, so the file may be read only after this wait.
  panel.wait_for_sessions_files();
  auto text = fs::read_file(path);
  ASSERT_TRUE(text.ok());
  auto doc = parse_terminal_sessions(*text);
  ASSERT_TRUE(doc.ok());
  // The file said "pwsh"; saving writes the stored name of the kind, not the text that was read.
  EXPECT_EQ(doc->sessions[0].profile, "powershell");
  EXPECT_EQ(doc->sessions[0].name, "spaced");
  EXPECT_EQ(doc->active_id, 9u);
  EXPECT_NE(text->back(), '\n');

  // A save that cannot make its folder says so on standard error; the panel
  // is unchanged.
  std::filesystem::remove_all(ws.path() / ".vessarin");
  // A regular file now has the folder's name, so making the folder fails, also for root, which
  // permissions alone would not stop.
  tss_write(ws.path() / ".vessarin", "a file where the folder goes", 0644);
  ::testing::internal::CaptureStderr();
  panel.save_sessions();
  panel.wait_for_sessions_files();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the system's own error text open.
  EXPECT_EQ(err.rfind("terminal roster save failed: " + path.string() + ": ", 0), 0u) << err;
  EXPECT_EQ(panel.sessions.size(), 3u);
}

}  // namespace
}  // namespace vessarin::terminal
