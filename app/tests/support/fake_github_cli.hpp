// The GitHub command-line tool as a test scripts it: `installed` and
// `login` answer, or the hooks when set (a test that counts the asks or
// wraps the real tool).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "chat_parts/run_services.hpp"

namespace vessarin::app::testing {

class FakeGithubCli final : public agent_panel::GithubCli {
 public:
  FakeGithubCli(bool installed, std::optional<std::string> login)
      : installed_answer(installed), login_answer(std::move(login)) {}

  bool installed() override { return on_installed ? on_installed() : installed_answer; }
  std::optional<std::string> login() override { return on_login ? on_login() : login_answer; }

  bool installed_answer = false;
  std::optional<std::string> login_answer;
  std::function<bool()> on_installed;
  std::function<std::optional<std::string>()> on_login;
};

}  // namespace vessarin::app::testing
