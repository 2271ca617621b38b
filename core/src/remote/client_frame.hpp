// The frames a paired phone sends to the desktop, one per WebSocket text
// message: `ClientFrame` with its 37 variants (their wire names are the
// phone's half of frame_names.hpp, in declaration order) and the strict
// decoder that turns a message text into one. They sit beside the frames the
// desktop sends (frames.hpp) so the window takes them as they came, one
// shape from the socket to the window's commands. The keep-alive ("Ping") and the relay's push messages are
// not frames; they are taken out before decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "remote/frame_names.hpp"
#include "util/result.hpp"

namespace vessarin::remote {

// Field kinds: a text may be empty; an integer is a JSON number without
// sign, fraction or exponent; lists and maps may be left out (then empty);
// an optional text may be null or left out. Each `images` element is a data
// URL, kept exactly as the phone sent it.
namespace client {
struct Prompt {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const Prompt&) const = default;
};
struct Answer {
  std::string id;  // the AskUser event's id
  std::string text;
  bool operator==(const Answer&) const = default;
};
struct Steer { std::string text; bool operator==(const Steer&) const = default; };
struct Cancel { bool operator==(const Cancel&) const = default; };
struct SetMode { std::string mode; bool operator==(const SetMode&) const = default; };
struct SetModel {
  std::string key;
  std::string model;
  bool operator==(const SetModel&) const = default;
};
struct SetProject { std::string root; bool operator==(const SetProject&) const = default; };
struct SetReasoningEffort { std::string effort; bool operator==(const SetReasoningEffort&) const = default; };
struct Reauthenticate { std::string provider; bool operator==(const Reauthenticate&) const = default; };
struct FocusMission { std::string id; bool operator==(const FocusMission&) const = default; };
struct ResumeMission { std::string id; bool operator==(const ResumeMission&) const = default; };
struct CampaignMerge { std::string id; bool operator==(const CampaignMerge&) const = default; };
struct StartCampaign { std::string id; bool operator==(const StartCampaign&) const = default; };
struct FocusCampaign { std::string id; bool operator==(const FocusCampaign&) const = default; };
struct CampaignLaunchTest { std::string id; bool operator==(const CampaignLaunchTest&) const = default; };
struct CampaignDraftPr { std::string id; bool operator==(const CampaignDraftPr&) const = default; };
struct AbortCampaign { std::string id; bool operator==(const AbortCampaign&) const = default; };
struct Resync { bool operator==(const Resync&) const = default; };
struct SwitchSession { std::uint64_t seq = 0; bool operator==(const SwitchSession&) const = default; };
struct QueuePrompt {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const QueuePrompt&) const = default;
};
struct Dequeue { std::uint64_t id = 0; bool operator==(const Dequeue&) const = default; };
struct SetQueuePaused { bool paused = false; bool operator==(const SetQueuePaused&) const = default; };
struct DraftAdd {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const DraftAdd&) const = default;
};
// Without `removed_positions` the images replace the stored ones. With it
// the stored images stay except at those positions (from 0; out of range or
// repeated ones mean nothing) and the images are appended: a phone that was
// sent only some of a draft's images, or shrunk copies, edits it without
// losing the rest.
struct DraftEdit {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;
  std::optional<std::vector<std::uint64_t>> removed_positions;
  bool operator==(const DraftEdit&) const = default;
};
struct DraftRemove { std::uint64_t id = 0; bool operator==(const DraftRemove&) const = default; };
struct DraftMove {
  std::uint64_t id = 0;
  bool up = false;
  bool operator==(const DraftMove&) const = default;
};
struct DraftRun { std::uint64_t id = 0; bool operator==(const DraftRun&) const = default; };
struct SyncSourceControl { bool operator==(const SyncSourceControl&) const = default; };
struct StageAllSourceControl { bool operator==(const StageAllSourceControl&) const = default; };
struct CommitSourceControl { std::string message; bool operator==(const CommitSourceControl&) const = default; };
struct GetFileDiff { std::string path; bool operator==(const GetFileDiff&) const = default; };
struct KillBgJob { std::uint64_t id = 0; bool operator==(const KillBgJob&) const = default; };
struct GetProgress { bool operator==(const GetProgress&) const = default; };
struct GetDraft { std::uint64_t id = 0; bool operator==(const GetDraft&) const = default; };
struct GetMcpHub { bool operator==(const GetMcpHub&) const = default; };
struct SetMcpSecret {
  std::string name;
  std::string value;
  bool operator==(const SetMcpSecret&) const = default;
};
struct AddMcpServer {
  std::string name;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::optional<std::string> url;
  std::map<std::string, std::string> env;  // ordered by key; a repeated key keeps its last value
  bool operator==(const AddMcpServer&) const = default;
};
}  // namespace client

using ClientFrame =
    std::variant<client::Prompt, client::Answer, client::Steer, client::Cancel, client::SetMode, client::SetModel,
                 client::SetProject, client::SetReasoningEffort, client::Reauthenticate, client::FocusMission,
                 client::ResumeMission, client::CampaignMerge, client::StartCampaign, client::FocusCampaign,
                 client::CampaignLaunchTest, client::CampaignDraftPr, client::AbortCampaign, client::Resync,
                 client::SwitchSession, client::QueuePrompt, client::Dequeue, client::SetQueuePaused,
                 client::DraftAdd, client::DraftEdit, client::DraftRemove, client::DraftMove, client::DraftRun,
                 client::SyncSourceControl, client::StageAllSourceControl, client::CommitSourceControl,
                 client::GetFileDiff, client::KillBgJob, client::GetProgress, client::GetDraft, client::GetMcpHub,
                 client::SetMcpSecret, client::AddMcpServer>;

static_assert(std::variant_size_v<ClientFrame> == kClientFrameKinds);

// The variant's wire name ("Prompt", "KillBgJob", ...).
std::string_view client_frame_name(const ClientFrame& frame);
// The wire name of the variant at `index` (0 to 36).
std::string_view client_frame_name(std::size_t index);
// The `data` field names of the variant at `index`, in declaration order;
// empty for the six variants without data.
std::vector<std::string_view> client_frame_fields(std::size_t index);

// Nesting deeper than this fails a frame (the limit of the strict JSON reader).
inline constexpr std::size_t kMaxFrameDepth = 512;

// Decodes one message text. The text is exactly one JSON object with a
// "type" (a variant name, compared byte for byte) and, except for the
// variants without data (where it may be absent or null), a "data" object
// with the variant's fields; "data" may come before "type". Unknown keys are
// skipped at both levels. A repeated "type", "data" or field, a missing
// required field, a value of the wrong kind, text after the object or
// nesting deeper than kMaxFrameDepth fails the whole frame (ErrorKind::
// InvalidData). Pure: safe to call from any number of threads at once.
Result<ClientFrame> decode_client_frame(std::string_view text);

}  // namespace vessarin::remote
