// The agent panel's phone command step with an empty inbox over the real hub:
// every field taken once, nothing applied (aim: under 5 µs a frame).
#include <benchmark/benchmark.h>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/phone_commands.hpp"
#include "main/phone_inbox_link.hpp"
#include "remote/event_channel.hpp"
#include "remote/mod/hub.hpp"

namespace {

namespace ap = vessarin::agent_panel;

void BM_PhoneCommandsEmptyInbox(benchmark::State& state) {
  auto hub = std::make_shared<vessarin::remote::mod::PhoneHub>();
  auto events = std::make_shared<vessarin::remote::EventChannel>();
  const std::shared_ptr<ap::PhoneInbox> inbox = vessarin::app::hub_phone_inbox(hub, events);
  ap::AgentPanel panel = ap::AgentPanel::create(vessarin::ui::Context{});
  for (auto _ : state) {
    ap::PhoneCommands commands = inbox->take_commands();
    if (!commands.empty()) ap::apply_phone_commands(panel, inbox, std::move(commands), std::nullopt, "grok-4");
    ap::take_phone_prompts(panel.phone, inbox.get());
    benchmark::DoNotOptimize(panel.phone.prompts.size());
  }
}
BENCHMARK(BM_PhoneCommandsEmptyInbox);

}  // namespace
