#include "agent/model/run_context.hpp"

#include <array>

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

constexpr std::array<std::string_view, 3> kSandboxNames = {"advisory", "off", "os"};
constexpr std::array<std::string_view, 4> kPostureLabels = {"full", "docs-only", "read-only", "read+web"};

}  // namespace

std::string_view sandbox_mode_name(SandboxMode mode) { return kSandboxNames[static_cast<std::size_t>(mode)]; }

std::optional<SandboxMode> parse_sandbox_mode(std::string_view text) {
  for (std::size_t i = 0; i < kSandboxNames.size(); ++i) {
    if (kSandboxNames[i] == text) return static_cast<SandboxMode>(i);
  }
  return std::nullopt;
}

std::string_view tool_posture_label(ToolPosture posture) {
  return kPostureLabels[static_cast<std::size_t>(posture)];
}

std::optional<ToolPosture> parse_tool_posture(std::string_view text) {
  for (std::size_t i = 0; i < kPostureLabels.size(); ++i) {
    if (kPostureLabels[i] == text) return static_cast<ToolPosture>(i);
  }
  return std::nullopt;
}

RunContext RunContext::for_workspace(const std::filesystem::path& root) {
  RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  return ctx;
}

RunContext make_attended_run_context() {
  RunContext ctx;
  ctx.operator_channel = std::make_shared<OperatorChannel>();
  ctx.steering = std::make_shared<SteeringQueue>();
  ctx.pending_image = std::make_shared<SharedSlot<std::string>>();
  ctx.image_outbox = std::make_shared<SharedQueue<Json>>();
  ctx.open_workspace_request = std::make_shared<SharedSlot<Json>>();
  ctx.dispatch_request = std::make_shared<SharedSlot<Json>>();
  return ctx;
}

SharedFlag make_first_edit_pending(bool review_first_edit, bool edit_review) {
  return make_shared_flag(review_first_edit && !edit_review);
}

RunContext derive_sub_run_context(const RunContext& lead, std::optional<ToolPosture> posture) {
  RunContext sub = lead;  // shares cancel, operator channel, first-edit flag, marks
  sub.lead = false;
  sub.deferred_unlocked = make_shared_flag();
  sub.mission_active = make_shared_flag();
  sub.running_call = std::make_shared<SharedSlot<std::string>>();
  sub.steering.reset();
  sub.pending_image.reset();
  sub.image_outbox.reset();
  sub.open_workspace_request.reset();
  sub.dispatch_request.reset();
  sub.plan_mode = true;
  sub.auto_continue = false;
  sub.long_run = false;
  sub.tool_posture = posture;
  return sub;
}

bool is_delegated_run_label(std::string_view label) {
  return label.size() >= 9 && label.starts_with("delegate:");
}

bool mentions_deferred_unlock_phrase(std::string_view message) {
  const std::string lower = text::to_lower_ascii(message);
  for (std::string_view phrase : kDeferredUnlockPhrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vessarin::agent
