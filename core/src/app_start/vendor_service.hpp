// Where the vendor's services are reached: the account host (the cloud
// account client and the support reports share it), the support address the
// report window names and the website. All three are fixed when the program is
// configured (cmake -DVESSARIN_ACCOUNT_HOST=…, -DVESSARIN_SUPPORT_ADDRESS=…,
// -DVESSARIN_WEBSITE=…); the environment's VESSARIN_ACCOUNT_HOST replaces the
// host for a run (tests point it at a loopback service). Also the build facts
// (commit, build date) and the diagnostics text a bug report carries.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The area also holds start-up values, the per-user folders (`user_folders.hpp`), the settings migration
// (`migration.hpp`), the values a process reads once (`process_values.hpp`) and the support report's text, body and
// upload job (`support_upload.hpp`); `account_host` is the value VESSARIN_ACCOUNT_HOST replaces, and
// `managed_relay_host` the phone relay's host name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::app_start {

// The configured account host ("account.example.com", "host:port" or an
// https origin), or VESSARIN_ACCOUNT_HOST when that is set and not blank.
std::string account_host();
// The account host the program was configured with, without the environment.
std::string_view configured_account_host();
// The vendor's support e-mail address and website address.
std::string_view support_address();
std::string_view vendor_website();
// The managed relay's host name (cmake -DVESSARIN_RELAY_HOST=…):
// the relay a phone may reach the desk through.
std::string_view managed_relay_host();

// The https origin of `host` ("https://host[:port]", no trailing slash): a
// bare host or host:port gains "https://"; an https origin is kept. Any other
// scheme, a path, user info or a host that does not parse is refused
// ("the account host must be an https address").
Result<std::string> account_origin(std::string_view host);
// The support service's endpoint on `host`: its origin and "/support/report".
Result<std::string> support_report_url(std::string_view host);

// The short commit id and the build date ("YYYY-MM-DD") of the checkout the
// program was configured from; "unknown" each outside a checkout.
std::string_view build_commit();
std::string_view build_date();

// What the diagnostics text is made of.
struct DiagnosticsFacts {
  std::string product;     // "Vessarin"
  std::string version;     // "0.2.10"
  std::string commit;      // short id
  std::string build_date;  // "YYYY-MM-DD"
  std::string os;          // "linux x86_64"
  std::optional<std::string> git;  // the installed Git's version line, none without Git
  std::optional<std::string> config_path;  // the settings file; none when there is none
};

// Five lines joined by line feeds, none at the end: "{product} {version}",
// "build: {commit} ({date})", "os: {os}", "git: {version line}" (or "NOT
// INSTALLED (or not on PATH)"), "config: {path}" (empty when none or not
// valid UTF-8).
std::string diagnostics_text(const DiagnosticsFacts& facts);
// The operating system family and processor of this build: "linux x86_64".
std::string build_os();

}  // namespace vessarin::app_start
