// How a sign-in shows the operator the issuer's page: a program started with
// the URL as its one argument (by default xdg-open, the desktop's browser).
// The program is started detached and not waited for, so a stand-in that
// follows the redirect itself reaches the sign-in's listener.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::credentials {

using BrowserOpener = std::function<Status(const std::string& url)>;

inline constexpr std::string_view kDefaultBrowserProgram = "xdg-open";

// Runs `program` with the URL as its one argument (argv, no shell).
BrowserOpener program_browser_opener(std::string program);
// xdg-open.
BrowserOpener default_browser_opener();

}  // namespace vessarin::credentials
