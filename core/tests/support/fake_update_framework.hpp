// A scripted UpdateFramework for tests of the code around updating: each
// operation answers what the test set and records that it was called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/update_framework.hpp"

namespace vessarin::testing {

// Tests assign the answer fields, run the code under test, then read back the call log and the
// hand-over's arguments; answers are returned as copies, so each repeats until reassigned.
class FakeUpdateFramework final : public update::UpdateFramework {
 public:
  Result<update::CheckResult> check = update::CheckResult{};
  Result<std::string> installed = std::string("0.2.10");
  Result<std::filesystem::path> downloaded = std::filesystem::path("packages/vessarin.zip");
  // A successful answer holding no package, as distinct from an error.
  Result<std::optional<update::PendingPackage>> pending = std::optional<update::PendingPackage>{};
  Status hand_over = {};
  update::InstallLayout install{"/opt/vessarin"};

  // In call order, repeats kept: a check, then a download leaves "check", "download".
  std::vector<std::string> calls;
  std::optional<update::PendingPackage> handed_package;
  std::uint32_t handed_pid = 0;

  Result<update::CheckResult> check_for_updates() override {
    calls.push_back("check");
    return check;
  }
  Result<std::string> installed_version() override {
    calls.push_back("installed");
    return installed;
  }
  Result<std::filesystem::path> download_update(const update::UpdateInfo&) override {
    calls.push_back("download");
    return downloaded;
  }
  Result<std::optional<update::PendingPackage>> pending_package() override {
    calls.push_back("pending");
    return pending;
  }
  Status wait_exit_then_apply(const update::PendingPackage& package, std::uint32_t wait_pid) override {
    calls.push_back("apply");
    // Stored whatever `hand_over` holds, so a test scripting a failure can still see what was
    // passed.
    handed_package = package;
    handed_pid = wait_pid;
    return hand_over;
  }
  // Leaves no entry in `calls`, so asking for the layout cannot upset an expected call list.
  const update::InstallLayout& layout() const override { return install; }
};

}  // namespace vessarin::testing
