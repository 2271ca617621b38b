// `vessarin-agent account add`: the scripted road to a model account, the same
// one the account manager's Save takes (settings/account_setup.hpp).
//
//   vessarin-agent account add --provider ID --base-url URL --model M [--model M]...
//                              [--id ID] [--label L] [--api-key-env VAR] [--select]
//
// The key is read from the environment variable VAR (never from the command
// line, never printed) and kept in the secret store under "account:<id>".
// Prints one line {"type":"Account","op":"add","ok":...} with the account
// record (or "error"); exit status 0 when ok, 1 when it failed, 2 for a bad
// command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vessarin::driver {

inline constexpr const char* kAccountUsage =
    "usage: vessarin-agent account add --provider ID --base-url URL --model M [--model M]...\n"
    "                                  [--id ID] [--label L] [--api-key-env VAR] [--select]\n";

struct AccountArgs {
  std::string op;
  std::string provider;
  std::string base_url;
  std::vector<std::string> models;
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> api_key_env;
  bool select = false;
};

// argv[1] is "account".
Result<AccountArgs> parse_account_args(int argc, char** argv);

// Runs the command; returns the exit status.
int account_main(int argc, char** argv);

}  // namespace vessarin::driver
