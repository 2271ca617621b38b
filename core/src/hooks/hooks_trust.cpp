#include "hooks/hooks_trust.hpp"

#include "util/text.hpp"

namespace vessarin::hooks {

namespace stdfs = std::filesystem;

bool hooks_trusted(const HooksTrustStore& store, const stdfs::path& workspace_root, std::string_view content_hash) {
  return workspace::file_accepted(store, workspace_root, workspace::kHooksFileRelative, content_hash);
}

Status record_hooks_trust(const HooksTrustStore& store, const stdfs::path& workspace_root,
                          std::string_view content_hash) {
  return workspace::accept_file(store, workspace_root, workspace::kHooksFileRelative, content_hash);
}

std::optional<HooksConfig> pending_hooks_approval(const stdfs::path& workspace_root, const HooksTrustStore& store) {
  auto config = load_hooks_config(workspace_root);
  if (!config || config->hooks.empty()) return std::nullopt;
  if (hooks_trusted(store, workspace_root, config->content_hash)) return std::nullopt;
  return std::move(*config);
}

Status record_hooks_allowed(const stdfs::path& workspace_root, const HooksConfig& shown,
                            const HooksTrustStore& store) {
  return record_hooks_trust(store, workspace_root, shown.content_hash);
}

std::vector<HookDef> effective_hooks(const stdfs::path& workspace_root, const HooksTrustStore& store) {
  auto config = load_hooks_config(workspace_root);
  if (!config || config->hooks.empty()) return {};
  if (!hooks_trusted(store, workspace_root, config->content_hash)) return {};
  auto enabled = validate_hooks(config->hooks);
  if (!enabled) return {};
  return std::move(*enabled);
}

std::vector<std::string> hook_labels(const std::vector<HookDef>& hooks, std::size_t n) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < hooks.size() && i < n; ++i) {
    const HookDef& h = hooks[i];
    if (!text::trim(h.name).empty()) {
      labels.push_back(h.name);
    } else {
      labels.push_back(std::string(agent::hook_event_name(h.event)) + " (" + h.command + ")");
    }
  }
  return labels;
}

}  // namespace vessarin::hooks
