// The build's update settings, read once per call: a setting the build
// leaves empty falls back to its environment variable, so a packager fixes
// them and a test names its own. No file is ever read for a key.
#include <vessarin_update_settings.hpp>

#include "update/update_framework.hpp"
#include "util/env.hpp"

namespace vessarin::update {

namespace {

std::string setting(std::string_view built, std::string_view variable) {
  if (!built.empty()) return std::string(built);
  return env::text(variable).value_or("");
}

}  // namespace

UpdateSources update_sources_from_build() {
  UpdateSources sources;
  sources.feed_url = setting(build_settings::kFeedUrl, kFeedUrlVariable);
  sources.public_key = setting(build_settings::kPublicKey, kPublicKeyVariable);
  std::error_code ec;
  sources.program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return sources;
}

}  // namespace vessarin::update
