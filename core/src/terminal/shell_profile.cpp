#include "terminal/shell_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/program_search.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::terminal {

std::string_view shell_label(ShellProfile profile) {
  switch (profile) {
    case ShellProfile::PowerShell: return "PowerShell";
    case ShellProfile::Bash: return "Bash";
    case ShellProfile::Cmd: return "Cmd";
    case ShellProfile::Zsh: return "Zsh";
    case ShellProfile::Sh: return "Sh";
  }
  return "Sh";
}

std::string_view shell_stored_name(ShellProfile profile) {
  switch (profile) {
    case ShellProfile::PowerShell: return "powershell";
    case ShellProfile::Bash: return "bash";
    case ShellProfile::Cmd: return "cmd";
    case ShellProfile::Zsh: return "zsh";
    case ShellProfile::Sh: return "sh";
  }
  return "sh";
}

std::optional<ShellProfile> parse_shell_profile(std::string_view text) {
  std::string name(vessarin::text::trim(text));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "pwsh" || name == "powershell") return ShellProfile::PowerShell;
  if (name == "bash") return ShellProfile::Bash;
  if (name == "cmd" || name == "command") return ShellProfile::Cmd;
  if (name == "zsh") return ShellProfile::Zsh;
  if (name == "sh") return ShellProfile::Sh;
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const auto path = env::text("PATH");
  if (!path || name.empty()) return std::nullopt;
  for (const auto& folder : platform::search_path_folders(*path)) {
    const std::filesystem::path candidate = folder / std::string(name);
    struct stat own{};
    if (::lstat(candidate.c_str(), &own) != 0) continue;
    if (S_ISREG(own.st_mode)) return candidate;
    // A link stands for its program only when it leads to one.
    if (S_ISLNK(own.st_mode) && platform::is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<ShellProfile> available_shell_profiles() {
  std::vector<ShellProfile> out;
  if (find_on_path("pwsh")) out.push_back(ShellProfile::PowerShell);
  if (find_on_path("bash")) out.push_back(ShellProfile::Bash);
  if (find_on_path("zsh")) out.push_back(ShellProfile::Zsh);
  out.push_back(ShellProfile::Sh);
  return out;
}

ShellProfile default_shell_profile() { return available_shell_profiles().front(); }

ShellProfile choose_default_profile(std::string_view setting, const std::vector<ShellProfile>& available) {
  if (auto parsed = parse_shell_profile(setting);
      parsed && std::find(available.begin(), available.end(), *parsed) != available.end())
    return *parsed;
  return available.empty() ? ShellProfile::Sh : available.front();
}

LaunchCommand shell_launch_command(ShellProfile profile) {
  if (auto over = env::text("VESSARIN_TERMINAL_SHELL");
      over && vessarin::text::is_valid_utf8(*over) && !vessarin::text::trim(*over).empty())
    return {*over, {}};
  auto found_or = [](std::string_view name) {
    auto found = find_on_path(name);
    return found ? found->string() : std::string(name);
  };
  switch (profile) {
    case ShellProfile::PowerShell: return {found_or("pwsh"), {"-NoLogo", "-NoExit"}};
    case ShellProfile::Bash: return {found_or("bash"), {"--login", "-i"}};
    case ShellProfile::Zsh: return {found_or("zsh"), {"-l", "-i"}};
    // Cmd has no shell here; a tab still carrying it is moved to an available
    // kind before it starts, so this is the plain shell at worst.
    case ShellProfile::Cmd:
    case ShellProfile::Sh: return {found_or("sh"), {"-i"}};
  }
  return {found_or("sh"), {"-i"}};
}

std::map<std::string, std::string> terminal_child_environment() {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : env::entries()) out[std::move(name)] = std::move(value);
  out["TERM"] = "xterm-256color";
  out["COLORTERM"] = "truecolor";
  return out;
}

}  // namespace vessarin::terminal
