// The maintenance model: the one model the brain's model-assisted jobs and a
// run's compaction ask for a short text, named by the operator in the per-user
// "maintenance-provider.json" ({"account_id", "model"}, the shape of the
// embedding provider's file and read by the same strict reader). The request is
// always an OpenAI-compatible chat completion (one system and one user message,
// temperature 0.2, not streamed), sent to the named account's endpoint with up
// to three attempts of 180 s each on the clock; every failure is the same
// empty answer, and the job that asked leaves the brain as it was.
//
// Beside it, the three checks every job applies to what the model wrote before
// anything is saved: `cut_json_array` finds the array in a reply,
// `is_grounded_in` refuses a text that shares too little vocabulary with its
// sources, and `record_unchanged` refuses to touch a memory that changed while
// the model was thinking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "credentials/accounts.hpp"
#include "util/time.hpp"

namespace vessarin::platform {
class HttpClient;
}
namespace vessarin::memory {
struct MemoryRecord;
}

namespace vessarin::brain::maintenance {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kMaintenanceProviderFileName = "maintenance-provider.json";
inline constexpr int kMaintenanceAttempts = 3;
inline constexpr std::int64_t kMaintenanceRequestLimitMs = 180'000;

struct MaintenanceProvider {
  std::string account_id;
  std::string model;
  bool operator==(const MaintenanceProvider&) const = default;
};

// The provider of "<config>/maintenance-provider.json"; none without a folder,
// for a missing or unreadable file, and for one that is not an object with both
// keys as texts (a repeated key or text after the object included).
std::optional<MaintenanceProvider> load_maintenance_provider(const std::optional<stdfs::path>& config_dir);
bool has_maintenance_provider(const std::optional<stdfs::path>& config_dir);

// The text from the first "[" through the last "]"; none when there is no "["
// or the last "]" lies before it. Brackets are not matched.
std::optional<std::string_view> cut_json_array(std::string_view reply);

// Whether `proposed` (trimmed, at least 12 bytes) shares two distinct keyword
// tokens with the sources, or one longer than 5 bytes.
bool is_grounded_in(const std::vector<std::string_view>& sources, std::string_view proposed);

// Whether memory `id` is in both lists (the first of each counts), the current
// one active and not pinned by a positive salience, and both serialise to the
// same JSON value.
bool record_unchanged(const std::vector<memory::MemoryRecord>& snapshot,
                      const std::vector<memory::MemoryRecord>& current, std::string_view id);

// The clock's UTC time in RFC 3339 with "+00:00" and the fraction it needs
// (none, or three digits).
std::string maintenance_timestamp(const Clock& clock);

// "<base URL without its trailing slashes>/chat/completions": the account's
// own base URL, else its provider kind's default; none for no account or a
// kind without a default (the sign-in kinds).
std::optional<std::string> maintenance_endpoint(const credentials::Account* account);

struct MaintenanceModelDeps {
  // The per-user configuration folder (none: no model).
  std::optional<stdfs::path> config_dir;
  // The accounts store, read again for every request.
  std::function<std::vector<credentials::Account>()> accounts;
  // The secret under a key name ("account:<id>"), or none.
  std::function<std::optional<std::string>(std::string_view key_name)> secret;
  const Clock* clock = nullptr;  // null: the system clock
};

// The engine's maintenance model. The HTTP client is made on first use and
// then shared by every request through this object (one per engine).
class FileMaintenanceModel final : public MaintenanceModel {
 public:
  explicit FileMaintenanceModel(MaintenanceModelDeps deps);
  ~FileMaintenanceModel() override;

  bool configured() override;
  // Blocks the calling thread (every caller is a worker) until a reply or
  // the third failed attempt.
  std::optional<std::string> ask(std::string_view system_prompt, std::string_view user_text) override;

 private:
  std::shared_ptr<platform::HttpClient> client();
  MaintenanceModelDeps deps_;
  std::mutex client_mu_;
  std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace vessarin::brain::maintenance
