// The names a phone shows for this desktop: the home-screen label the
// operator configures, the computer's own label, the installed app's and the
// page's titles, and the pairing link that carries the label.
//
// The configured label is one object the application owns and hands to the
// phone server and the pairing screens; it is stored already cleaned, so
// every label that reaches a title is clean (cleaning a clean text changes
// nothing).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vessarin::remote::mod {

// Trims, keeps the part before the first ".", keeps only ASCII letters,
// digits, space, "-" and "_" (at most 32 of them) and joins the pieces
// between runs of white space with single spaces.
std::string clean_phone_label(std::string_view text);

// The operator's home-screen name for installed phone apps; none at first.
class ConfiguredPhoneLabel {
 public:
  // A text that cleans to nothing clears the label.
  void set(std::string_view text);
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> label_;
};

void set_configured_phone_label(ConfiguredPhoneLabel& slot, std::string_view text);
std::optional<std::string> configured_phone_label(const ConfiguredPhoneLabel& slot);

// Where the computer's name comes from, first found wins (even when it
// cleans to nothing): the system's host name (gethostname(2), the
// counterpart of a Windows computer name), the environment's HOSTNAME, the
// trimmed text of the host-name file.
struct HostNameSources {
  std::function<std::optional<std::string>()> system_name;
  std::function<std::optional<std::string>(std::string_view)> environment;
  std::filesystem::path hostname_file;
};
HostNameSources system_host_name_sources();

// The computer's label, cleaned; "PC" when no source gives one or it cleans
// to nothing.
std::string local_host_name();
std::string local_host_name(const HostNameSources& sources);

// What the phone concludes about how it reached the desktop.
struct PhoneLinkContext {
  std::string label;   // clean, possibly empty
  bool relay = false;  // through a relay, else Tailscale (or direct HTTPS)
};

// The installed app's short name ("TS Workbench") and the page's title
// ("Vessarin Workbench 7 · Tailscale").
std::string phone_app_title(const PhoneLinkContext& ctx);
std::string phone_page_title(const PhoneLinkContext& ctx);

// The app titles an installed phone app will carry for `text` (the computer's
// label when it cleans to nothing): over Tailscale, then over a relay.
using ComputerLabel = std::function<std::string()>;
std::pair<std::string, std::string> phone_label_titles(std::string_view text,
                                                       const ComputerLabel& computer = ComputerLabel());

// `link` with its query's `host` pairs replaced by one carrying the label
// (`text` cleaned, else the configured label, else the computer's), other
// pairs kept in order, form-encoded. A text that is no URL comes back as it
// is.
std::string link_with_phone_label(std::string_view link, std::string_view text, const ConfiguredPhoneLabel& configured,
                                  const ComputerLabel& computer = ComputerLabel());

}  // namespace vessarin::remote::mod
