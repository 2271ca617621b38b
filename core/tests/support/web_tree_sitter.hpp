// Runs a node script of the syntax-tree peer tests (they load web-tree-sitter
// and the grammar packages' .wasm files from the npm folder): the script
// gets the npm folder as its argument and `input` on standard input, and
// its standard output is read as JSON.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "support/test_env.hpp"

namespace vessarin::testing {

// Fails the test (and gives a discarded value) when web-tree-sitter is not
// installed, node fails or its output is not JSON. Call after
// REQUIRE_PEER("node").
inline nlohmann::json run_web_tree_sitter(const std::string& script, const nlohmann::json& input) {
  const std::filesystem::path modules = npm_dir();
  if (!std::filesystem::exists(modules / "web-tree-sitter")) {
    ADD_FAILURE() << "web-tree-sitter is missing from " << modules << "; run scripts/deps";
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  platform::ProcessSpec spec;
  spec.argv = {"node", (source_dir() / script).string(), modules.string()};
  spec.stdin_payload = input.dump();
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  if (!run.ok() || !run->success()) {
    ADD_FAILURE() << "node " << script << " failed: " << (run.ok() ? run->stderr_text : run.error().message);
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  nlohmann::json parsed = nlohmann::json::parse(run->stdout_text, nullptr, false);
  if (parsed.is_discarded()) ADD_FAILURE() << "not JSON: " << run->stdout_text.substr(0, 500);
  return parsed;
}

}  // namespace vessarin::testing
