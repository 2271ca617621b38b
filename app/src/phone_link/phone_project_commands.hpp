// The phone's project commands in the panel's pass (`step_phone_commands`), as the phone
// link asks them (agent_panel/phone/panel_phone_link_host.hpp; missions and campaigns go to
// the operations the desktop's own buttons call): a background job of this
// project stopped (its list sent back at once), and the replies that read
// files, run git or write the secret store (the file diff, the progression
// statistics, the MCP page), made by one pool job per pass in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/events.hpp"
#include "phone_link/phone_inbox.hpp"
#include "phone_link/phone_mcp.hpp"
#include "ui/context.hpp"

namespace vessarin {
class BlockingPool;
}
namespace vessarin::brain::missions {
class MissionEngine;
}
namespace vessarin::jobs {
class JobTable;
}

namespace vessarin::agent_panel {

struct ChatChannel;
struct PanelServices;

// KillBgJob: the first job with that id whose folder is the project's is
// taken out of the table (its process tree ends on the pool) and the
// project's job list goes to the phones at once, remembered as sent. A job
// of another project or an unknown id: nothing, no reply. True when killed.
bool phone_kill_bg_job(PanelPhoneState& phone, jobs::JobTable& table, const ChatChannel& shown,
                       const std::filesystem::path& workspace, std::uint64_t id, PhoneInbox& inbox,
                       BlockingPool& pool);

// The FileDiff event for the phone's path in `workspace` (runs git).
agent::ev::FileDiff phone_file_diff_event(const std::filesystem::path& workspace, std::string_view path);
// The Progress event: the project's statistics, zero counts without a
// project (reads the brain's files).
agent::ev::Progress phone_progress_event(const std::optional<std::filesystem::path>& workspace,
                                         brain::missions::MissionEngine* missions);

// What one pass leaves for its reply job.
struct PhoneReplyWork {
  std::optional<std::filesystem::path> workspace;
  std::optional<std::string> file_diff;
  bool progress = false;
  bool get_mcp_hub = false;
  std::optional<PhoneMcpSecret> mcp_secret;
  std::optional<PhoneMcpServer> add_mcp_server;
  bool empty() const { return !file_diff && !progress && !get_mcp_hub && !mcp_secret && !add_mcp_server; }
};
// Posts the pass's reply job (nothing when there is no work).
void post_phone_replies(PanelPhoneState& phone, const PanelServices& services, const std::shared_ptr<PhoneInbox>& inbox,
                        PhoneReplyWork work);

// Every frame: servers the reply jobs added join the confirmations, and
// the notes of an "Enable" that did not take become error notices of
// `chat`.
void take_phone_mcp_confirmations(PanelPhoneState& phone, ChatChannel& chat);

// The operator's answer to the first confirmation: "Enable" switches the
// server on (a pool job, which then sends the phones the MCP page again);
// "Keep disabled" leaves it off. Either way the confirmation goes.
enum class PhoneMcpAnswer { None, Enable, KeepDisabled };
void answer_phone_mcp_confirmation(PanelPhoneState& phone, const PanelServices& services,
                                   const std::shared_ptr<PhoneInbox>& inbox, PhoneMcpAnswer answer);

// The rail's step (`step_rail_and_mission_card`): the first confirmation as the "phone-mcp-confirm" modal with
// "Enable" and "Keep disabled" (closing it keeps the server disabled).
void draw_phone_mcp_confirmation(ui::Context& ctx, PanelPhoneState& phone, const PanelServices& services,
                                 const std::shared_ptr<PhoneInbox>& inbox);

}  // namespace vessarin::agent_panel
