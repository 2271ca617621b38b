/*
 * Hands out the addresses and build facts compiled into the program and derives the support URL
 * and the diagnostics text. account_host chooses between the environment's host and the built-in
 * one without checking its form. That check is in account_origin, which support_report_url goes
 * through, so a malformed host shows up as InvalidInput when the URL is built.
 */
#include "app_start/vendor_service.hpp"

#include <algorithm>

#include "vessarin_build_facts.hpp"
#include "platform/http_client.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app_start {

namespace {

constexpr std::string_view kNotHttps = "the account host must be an https address";

}  // namespace

std::string_view configured_account_host() { return build_facts::kAccountHost; }
std::string_view support_address() { return build_facts::kSupportAddress; }
std::string_view vendor_website() { return build_facts::kWebsite; }
std::string_view managed_relay_host() { return build_facts::kRelayHost; }
std::string_view build_commit() { return build_facts::kCommit; }
std::string_view build_date() { return build_facts::kBuildDate; }

std::string account_host() {
  if (auto value = env::text("VESSARIN_ACCOUNT_HOST")) {
    const std::string_view t = text::trim_ascii(*value);
    // Returned as a copy because t points into value, which is gone after this block.
    if (!t.empty()) return std::string(t);
  }
  return std::string(build_facts::kAccountHost);
}

Result<std::string> account_origin(std::string_view host) {
  std::string text(text::trim_ascii(host));
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) {
    text = "https://" + text;
  } else if (text::to_lower_ascii(std::string_view(text).substr(0, scheme_end)) != "https") {
    return Error(ErrorKind::InvalidInput, std::string(kNotHttps));
  }
  while (text.size() > 8 && text.back() == '/') text.pop_back();
  auto parsed = platform::ParsedUrl::parse(text);
  if (!parsed.ok()) return Error(ErrorKind::InvalidInput, std::string(kNotHttps));
  const auto name = parsed.value().part(platform::UrlPart::Host);
  const auto path = parsed.value().part(platform::UrlPart::Path);
  if (!name || name->empty() || parsed.value().part(platform::UrlPart::User) ||
      parsed.value().part(platform::UrlPart::Query) || parsed.value().part(platform::UrlPart::Fragment) ||
      (path && !path->empty() && *path != "/")) {
    return Error(ErrorKind::InvalidInput, std::string(kNotHttps));
  }
  std::string origin = "https://" + *name;
  if (auto port = parsed.value().part(platform::UrlPart::Port)) origin += ":" + *port;
  return origin;
}

Result<std::string> support_report_url(std::string_view host) {
  auto origin = account_origin(host);
  if (!origin.ok()) return origin.error();
  return origin.value() + "/support/report";
}

// The processor is the one compiled for, chosen by the preprocessor; the running machine is not
// asked.
std::string build_os() {
#if defined(__x86_64__)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
  return "linux " + std::string(arch);
}

std::string diagnostics_text(const DiagnosticsFacts& facts) {
  std::string out = facts.product + " " + facts.version + "\n";
  out += "build: " + facts.commit + " (" + facts.build_date + ")\n";
  out += "os: " + facts.os + "\n";
  out += "git: " + (facts.git ? *facts.git : std::string("NOT INSTALLED (or not on PATH)")) + "\n";
  out += "config: ";
  if (facts.config_path && text::is_valid_utf8(*facts.config_path)) out += *facts.config_path;
  return out;
}

}  // namespace vessarin::app_start
