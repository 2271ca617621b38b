// The authorize endpoint of a local sign-in issuer (a script server): it
// sends the browser straight back to the sign-in's redirect address with the
// code "c1" and the state it was given, as an operator who approves at once.
#pragma once

#include <filesystem>
#include <string>

#include "credentials/oauth.hpp"
#include "support/script_server.hpp"
#include "support/files.hpp"

namespace vessarin::app::testing {

inline vessarin::testing::ScriptedResponse approving_authorize(std::string path = "/oauth2/authorize") {
  vessarin::testing::ScriptedResponse authorize;
  authorize.method = "GET";
  authorize.path = std::move(path);
  authorize.handler = [](const vessarin::testing::RecordedRequest& req) {
    const std::string query = req.target.substr(req.target.find('?') + 1);
    vessarin::testing::ScriptedResponse redirect;
    redirect.status = 302;
    redirect.chunked = false;
    redirect.headers = {{"Location", credentials::query_param(query, "redirect_uri").value_or("") +
                                         "?code=c1&state=" + credentials::query_param(query, "state").value_or("")}};
    return redirect;
  };
  return authorize;
}

// Names the issuer and client id in `config_dir`'s settings.json, where the
// window's sign-ins read them.
inline void write_xai_sign_in_settings(const std::filesystem::path& config_dir, const std::string& issuer,
                                       const std::string& client_id) {
  std::filesystem::create_directories(config_dir);
  const std::string text = "{\"" + std::string(credentials::kXaiClientIdSetting) + "\": \"" + client_id + "\", \"" +
                           std::string(credentials::kXaiIssuerSetting) + "\": \"" + issuer + "\"}\n";
  vessarin::testing::write_text(config_dir / "settings.json", text);
}

}  // namespace vessarin::app::testing
