// Where an engine publishes its secret store for services made before it
// (the maintenance model reads its account's key through it): while none is
// published, or after the engine took it back, every lookup finds nothing.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "credentials/secret_store.hpp"

namespace vessarin::credentials {

class SecretStoreLink {
 public:
  // Null takes it back (waits for the lookups under way).
  void publish(SecretStore* store) {
    std::unique_lock lock(mu_);
    store_ = store;
  }

  std::optional<std::string> get(std::string_view key_name) const {
    std::shared_lock lock(mu_);
    if (store_ == nullptr) return std::nullopt;
    return store_->get(key_name);
  }

 private:
  mutable std::shared_mutex mu_;
  SecretStore* store_ = nullptr;
};

}  // namespace vessarin::credentials
