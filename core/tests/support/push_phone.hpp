// Test support for web push: the answer a stand-in push service gives, and
// the phone's side, npm http_ece (run by node from push_phone.mjs), which
// decrypts the messages a phone's browser receives.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/test_env.hpp"
#include "util/encoding.hpp"

namespace vessarin::testing {

// The push service's answer to every message posted to `path`.
inline ScriptedResponse push_service_answer(const std::string& path, int status = 201) {
  ScriptedResponse r;
  r.method = "POST";
  r.path = path;
  r.status = status;
  r.chunked = false;
  return r;
}

// Why the phone's side cannot run here, or none.
inline std::optional<std::string> missing_push_phone() {
  if (auto why = missing_peer("node")) return why;
  if (!std::filesystem::exists(npm_dir() / "http_ece")) return std::string("http_ece is missing; run scripts/deps");
  return std::nullopt;
}

// The JSON payloads of the message bodies as the phone with this browser key
// (the 32-byte private scalar) and auth secret decrypts them; none (and a
// test failure) when node does not decrypt them all.
inline std::optional<std::vector<nlohmann::json>> phone_decrypts(const std::string& browser_private,
                                                                 const std::string& auth,
                                                                 const std::vector<std::string>& bodies) {
  nlohmann::json encoded = nlohmann::json::array();
  for (const std::string& body : bodies) encoded.push_back(encoding::base64url_encode(body));
  const nlohmann::json input = {{"browser_private", encoding::base64url_encode(browser_private)},
                                {"auth", encoding::base64url_encode(auth)},
                                {"bodies", encoded}};
  platform::ProcessSpec spec;
  spec.argv = {"node", (source_dir() / "core/tests/support/push_phone.mjs").string(), npm_dir().string()};
  spec.stdin_payload = input.dump();
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  if (!run.ok() || !run->success()) {
    ADD_FAILURE() << (run.ok() ? run->stderr_text : run.error().message);
    return std::nullopt;
  }
  const nlohmann::json decrypted = nlohmann::json::parse(run->stdout_text, nullptr, false);
  if (!decrypted.is_object() || !decrypted.contains("payloads")) {
    ADD_FAILURE() << run->stdout_text.substr(0, 500);
    return std::nullopt;
  }
  std::vector<nlohmann::json> out;
  for (const auto& payload : decrypted["payloads"]) {
    out.push_back(nlohmann::json::parse(payload.get<std::string>(), nullptr, false));
  }
  return out;
}

}  // namespace vessarin::testing
