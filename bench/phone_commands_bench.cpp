// The agent panel's phone steps over the real hub: the command step with an
// empty inbox (aim: under 5 µs a frame) and the mirror with nothing changed.
#include <benchmark/benchmark.h>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "phone_link/phone_commands.hpp"
#include "phone_link/phone_mirror.hpp"
#include "chat_parts/run_services.hpp"
#include "jobs/job_table.hpp"
#include "main/phone_inbox_link.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"

namespace {

namespace ap = vessarin::agent_panel;

void BM_PhoneCommandsEmptyInbox(benchmark::State& state) {
  auto hub = std::make_shared<vessarin::remote::mod::PhoneHub>();
  auto events = std::make_shared<vessarin::remote::EventChannel>();
  const std::shared_ptr<ap::PhoneInbox> inbox = vessarin::app::hub_phone_inbox(hub, events);
  ap::AgentPanel panel = ap::AgentPanel::create(vessarin::ui::Context{});
  for (auto _ : state) {
    // The host is a temporary built anew in each pass, so its construction counts towards the
    // measured frame.
    ap::PanelPhoneLinkHost(panel, inbox, std::nullopt, {}).take_frames();
    benchmark::DoNotOptimize(panel.phone.prompts.size());
  }
}
BENCHMARK(BM_PhoneCommandsEmptyInbox);

// The mirror's unforced frame with one phone, ten chats and twenty jobs and
// nothing changed (aim: under 50 µs).
void BM_PhoneMirrorUnchanged(benchmark::State& state) {
  auto hub = std::make_shared<vessarin::remote::mod::PhoneHub>();
  auto events = std::make_shared<vessarin::remote::EventChannel>();
  const std::shared_ptr<ap::PhoneInbox> inbox = vessarin::app::hub_phone_inbox(hub, events);
  // This subscription is the one phone. It lives to the end of the function, so the mirror has a
  // listener throughout.
  vessarin::remote::EventSubscription phone = events->subscribe({});
  ap::AgentPanel panel = ap::AgentPanel::create(vessarin::ui::Context{});
  const std::filesystem::path ws = std::filesystem::temp_directory_path() / "phone-mirror-bench";
  std::filesystem::create_directories(ws);
  for (std::uint64_t i = 0; i < 9; ++i) {
    ap::ChatChannel c;
    // Ids run from 2 to 10 for the nine chats added here, leaving 1 out.
    c.channel_id = i + 2;
    panel.shown().channels.push_back(std::move(c));
  }
  vessarin::jobs::JobTable table;
  auto services = std::make_shared<ap::PanelRunServices>();
  // The services get the address of the table, which stays owned by this function.
  services->jobs = &table;
  panel.services.run_services = services;
  for (int i = 0; i < 20; ++i) (void)table.spawn({ws, ws, "", "sleep 60", {}});
  const std::vector<vessarin::agent::ProjectEntry> projects{{"ws", ws.string(), true, false}};
  ap::PanelPhoneLinkHost host(panel, inbox, ws, {});
  // A first call before timing takes in the initial state. The loop then repeats it with equal
  // arguments, the time 0.0 included, and so measures the unchanged case.
  ap::mirror_to_phone(host, inbox, ws, "grok-4", projects, 0.0);
  for (auto _ : state) {
    ap::mirror_to_phone(host, inbox, ws, "grok-4", projects, 0.0);
    // Empties the phone's queue in each pass, so messages cannot pile up from one pass to the
    // next; this draining is part of the measured time.
    while (!std::holds_alternative<vessarin::remote::ChannelEmpty>(phone.try_receive())) {
    }
  }
  // Ends the sleeping processes now instead of leaving them to run out their 60 seconds.
  for (std::uint64_t id : table.ids()) (void)table.kill(id);
}
BENCHMARK(BM_PhoneMirrorUnchanged);

}  // namespace
