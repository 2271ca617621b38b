// MCP secrets over an in-memory credential store in a temporary per-user
// folder (which holds the legacy file and the store's fallback file), with
// the operator notices collected.
#pragma once

#include <filesystem>
#include <memory>

#include "agent/mcp_client/mcp_secrets.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::testing {

struct McpSecretsRig {
  TempDir dir{"vessarin-mcp-secrets"};
  std::filesystem::path config = dir.path() / "config";
  std::shared_ptr<credentials::testing::FakeBackend> backend = std::make_shared<credentials::testing::FakeBackend>();
  credentials::testing::NoticeCapture notices;
  credentials::SecretStore store{credentials::SecretStoreOptions{config, backend, nullptr, notices.sink()}};
  agent::mcp_client::McpSecrets secrets{store, config, notices.sink()};

  // The value of the credential-store entry `key` under the current service.
  std::optional<std::string> entry(std::string_view key) { return backend->value("dev.Vessarin", key); }
};

}  // namespace vessarin::testing
