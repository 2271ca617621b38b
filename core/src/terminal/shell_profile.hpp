// Which shells a terminal tab can run, how each is started and with which
// environment. Nothing is cached: each lookup reads PATH, the file system and
// the environment again, so a shell installed while the program runs is found
// on the next lookup.
//
// On this system the kinds map onto the machine's shells: Bash is the bash on
// PATH started as a login shell (the login files stand for the user and system
// environment layers a desktop session would add), Zsh and Sh the ones on
// PATH, PowerShell `pwsh`; Cmd is never available. Sh is always offered, so a
// machine always has a default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::terminal {

enum class ShellProfile : std::uint8_t { PowerShell, Bash, Cmd, Zsh, Sh };

// Every kind in declaration order.
inline constexpr ShellProfile kAllShellProfiles[] = {ShellProfile::PowerShell, ShellProfile::Bash, ShellProfile::Cmd,
                                                     ShellProfile::Zsh, ShellProfile::Sh};

// The name shown to the operator ("PowerShell", "Bash", ...).
std::string_view shell_label(ShellProfile profile);
// The name written in terminal-sessions.json ("powershell", "bash", ...).
std::string_view shell_stored_name(ShellProfile profile);
// A stored or typed name: trimmed, ASCII letters lower-cased; "pwsh" and
// "powershell", "bash", "cmd" and "command", "zsh", "sh"; anything else none.
std::optional<ShellProfile> parse_shell_profile(std::string_view text);

// The first folder of PATH holding `name` as a regular file (a link counts
// when it leads to an executable regular file, as `sh` -> dash); PATH unset
// gives none. The name is used exactly.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// The kinds this machine can run, in declaration order: PowerShell with pwsh
// on PATH, Bash with bash on PATH, Zsh with zsh on PATH, Sh always.
std::vector<ShellProfile> available_shell_profiles();
// The first available kind.
ShellProfile default_shell_profile();
// The default for new tabs: `setting` when it names an available kind, else
// default_shell_profile().
ShellProfile choose_default_profile(std::string_view setting, const std::vector<ShellProfile>& available);

struct LaunchCommand {
  std::string program;  // a path, or a bare name resolved on the shell's PATH
  std::vector<std::string> args;
};

// VESSARIN_TERMINAL_SHELL, when not blank, as one program with no arguments
// (untrimmed); else the profile's own shell.
LaunchCommand shell_launch_command(ShellProfile profile);

// The process environment with TERM=xterm-256color and COLORTERM=truecolor,
// which the machine's programs need to draw in colour. Names compare exactly.
std::map<std::string, std::string> terminal_child_environment();

}  // namespace vessarin::terminal
