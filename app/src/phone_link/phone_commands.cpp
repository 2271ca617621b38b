/*
 * Applies a phone's model picks and draft operations to the panel, and builds the reply that shows
 * a phone one stored draft. A model pick changes the panel's fields and the choice files together,
 * then drops the model connection. Draft operations find their draft by id in the project's list
 * in memory, wait there until that list has been read, and share one save request per batch. The
 * draft reply works from the drafts file instead of the session, which is what lets it run on
 * another thread.
 */
#include "phone_link/phone_commands.hpp"

#include <algorithm>
#include <utility>

#include "account_manager/model_picker.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_view/composer/prompt_mentions.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "files/image_data.hpp"
#include "files/prompt_drafts.hpp"
#include "platform/desktop_image.hpp"
#include "util/blocking_pool.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;
using agent::ReasoningEffort;
using settings::ActiveProvider;

namespace {

// A model text goes into one-value files as a line of its own: a control
// character (a tab, a line break) would split or corrupt it.
bool phone_model_text_clean(std::string_view text) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter such as "é" would be
  // negative, fall below 0x20 and get the name refused.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string phone_count_text(std::string_view pattern, std::size_t n) {
  std::string out(pattern);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

// DraftRun: the draft leaves the drafts and joins the shown chat's queue
// with its pictures and, with a project open, its documents as attachments.
bool phone_run_draft(PanelServices& panel, ProjectSession& project, std::uint64_t id,
                     const std::optional<stdfs::path>& workspace) {
  // An unknown id or a draft with no text, pictures or documents returns false before the erase,
  // so an empty draft stays in the list.
  const std::optional<std::size_t> at = phone_draft_index(project.prompt_drafts, id);
  if (!at) return false;
  // Copied before the erase, which shifts the later drafts down and would leave a reference
  // pointing at the wrong one.
  files::PromptDraft draft = project.prompt_drafts[*at];
  const std::string text(text::trim(draft.text));
  if (text.empty() && draft.images.empty() && draft.documents.empty()) return false;
  project.prompt_drafts.erase(project.prompt_drafts.begin() + static_cast<std::ptrdiff_t>(*at));
  auto send = std::make_shared<PendingDraftSend>();
  // A reference into the shared `send`, so what is filled in here travels with it to the
  // attachment builder; without a project the entry alone is moved into the queue.
  OperatorQueueEntry& entry = send->entry;
  entry.display = draft_run_label(text, draft.images.size());
  entry.prompt = text;
  entry.image_data_urls = draft.images;
  entry.sequence_id = panel.next_queue_sequence();
  send->to_back = true;
  send->text = text;
  ChatChannel& chat = project.visible;
  if (workspace) {
    // The attachment builder takes the documents it is given, so the
    // composer's own documents are never touched on the way.
    read_sent_draft(chat, std::move(send), *workspace, std::move(draft), drafts_pool(panel), panel.ctx);
    return true;
  }
  chat.prompts.operator_queue.push_back(std::move(entry));
  chat.record.save_requested = true;
  return true;
}

// One image of a GetDraft reply: unchanged when it is a small JPEG, else
// re-encoded smaller until it fits; none when it cannot be made to fit.
std::optional<std::string> phone_reply_image(std::string_view raw) {
  const std::string_view url = text::trim(raw);
  if (url.empty()) return std::nullopt;
  // A JPEG under the limit skips decoding; a small PNG still goes through the re-encoding below.
  if (url.starts_with("data:image/jpeg") && url.size() < kDraftImageLimit) return std::string(url);
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> bytes = encoding::base64_decode(url.substr(comma + 1));
  if (!bytes) return std::nullopt;
  // The pixel bound is checked before any pixel is decoded: a small data
  // URL can stand for gigabytes of pixels.
  Result<platform::RgbaImage> picture = files::decode_picture(*bytes);
  if (!picture) return std::nullopt;
  constexpr std::pair<std::uint32_t, int> kTries[] = {{720, 58}, {480, 45}, {320, 40}};
  // Tried from largest to smallest, and the first result under the limit wins. A failed encode
  // just moves on to the next size.
  for (const auto& [side, quality] : kTries) {
    Result<std::string> jpeg = platform::encode_screenshot_jpeg(*picture, side, quality);
    if (jpeg && jpeg->size() < kDraftImageLimit) return std::move(*jpeg);
  }
  return std::nullopt;
}

}  // namespace

// The position holds only until the list changes, so each operation looks its draft up again.
std::optional<std::size_t> phone_draft_index(const std::vector<files::PromptDraft>& drafts, std::uint64_t id) {
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (drafts[i].id == id) return i;
  }
  return std::nullopt;
}

settings::UserFolders phone_folders(const PanelPhoneState& phone) {
  return phone.folders ? *phone.folders : settings::UserFolders::for_user();
}


std::vector<ReasoningEffort> route_efforts(ActiveProvider route) {
  switch (route) {
    case ActiveProvider::Grok:
      return {ReasoningEffort::Auto, ReasoningEffort::Low, ReasoningEffort::Medium, ReasoningEffort::High};
    case ActiveProvider::Codex:
      return {ReasoningEffort::Low, ReasoningEffort::Medium, ReasoningEffort::High, ReasoningEffort::XHigh,
              ReasoningEffort::Ultra};
    // The empty list means no effort is ever found as allowed, so each phone text on Copilot ends
    // at the fallback, auto.
    case ActiveProvider::Copilot:
      break;
  }
  return {};
}

ReasoningEffort route_effort_fallback(ActiveProvider route) {
  return route == ActiveProvider::Codex ? ReasoningEffort::Medium : ReasoningEffort::Auto;
}

// Text that does not parse counts as auto, which Codex does not list: there "auto" and a misspelt
// word both give medium. "Ultra" on Grok gives auto.
ReasoningEffort phone_effort_on_route(std::string_view text, ActiveProvider route) {
  const ReasoningEffort asked = agent::parse_reasoning_effort(text).value_or(ReasoningEffort::Auto);
  const std::vector<ReasoningEffort> allowed = route_efforts(route);
  if (std::find(allowed.begin(), allowed.end(), asked) != allowed.end()) return asked;
  return route_effort_fallback(route);
}

// A selected account wins over the route, whatever the provider family says.
std::string effective_model_id(const PanelServices& panel, std::string_view grok_model) {
  if (panel.selected_account) return panel.selected_account->model_id;
  switch (panel.provider_family) {
    case ActiveProvider::Codex: return panel.codex_model;
    case ActiveProvider::Copilot: return panel.copilot_model;
    case ActiveProvider::Grok: break;
  }
  return std::string(grok_model);
}

bool apply_phone_model(PanelServices& panel, const PhoneModelPick& pick, const settings::UserFolders& folders) {
  // Both texts are checked before anything is assigned or saved, so a refused pick leaves the
  // panel and the files as they were.
  if (!phone_model_text_clean(pick.model) || !phone_model_text_clean(pick.key)) return false;
  const ChoiceFiles files{folders};
  std::optional<ActiveProvider> route;
  if (pick.key == "copilot") {
    panel.copilot_model = pick.model;
    save_copilot_model(files, pick.model);
    route = ActiveProvider::Copilot;
  } else if (pick.key == "codex") {
    panel.codex_model = pick.model;
    save_codex_model(files, pick.model);
    route = ActiveProvider::Codex;
  } else if (pick.key == "grok") {
    // The Grok route runs with the operator's Grok model setting: the pick
    // replaces it here, so this frame's label and mirror already carry it,
    // and the agent side writes it to the settings after the pass.
    panel.agent_model_setting = pick.model;
    route = ActiveProvider::Grok;
  }
  // A route and an account exclude each other: picking a route clears the account in memory and on
  // file, since a leftover account would still decide the model in effective_model_id.
  if (route) {
    panel.provider_family = *route;
    save_active_provider(files, *route);
    panel.selected_account.reset();
    save_selected_account(files, std::nullopt);
  } else {
    // The provider family is left alone here, so it is still there once the account is dropped.
    panel.selected_account = settings::AccountSelection{pick.key, pick.model};
    save_selected_account(files, panel.selected_account);
  }
  invalidate_model_connection(panel);
  return true;
}

// The text is taken as given: one of spaces alone still counts as text.
std::string phone_queue_label(std::string_view text, std::size_t images) {
  if (!text.empty()) return std::string(text);
  if (images == 1) return "Image attachment";
  return phone_count_text("{} image attachments", images);
}

std::string draft_run_label(std::string_view trimmed, std::size_t images) {
  if (!trimmed.empty()) return std::string(trimmed);
  if (images > 0) return phone_count_text("{} image attachment(s)", images);
  return "Draft prompt";
}

// Positions refer to the list as stored, so they are all marked first and the images filtered
// afterwards; erasing one by one would shift the rest. With a, b, c stored and 1, 1, 7 removed, a
// and c remain.
std::vector<std::string> kept_draft_images(std::vector<std::string> stored, const std::vector<std::uint64_t>& removed) {
  std::vector<bool> gone(stored.size(), false);
  for (const std::uint64_t p : removed) {
    // Compared at 64 bits before the cast, so a huge position cannot be narrowed into a valid one.
    if (p < stored.size()) gone[static_cast<std::size_t>(p)] = true;
  }
  std::vector<std::string> out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (!gone[i]) out.push_back(std::move(stored[i]));
  }
  return out;
}

void apply_phone_draft_ops(PanelServices& panel, PanelPhoneState& phone, ProjectSession& project,
                           std::vector<PhoneDraftOp> ops, const std::optional<stdfs::path>& workspace) {
  // Operations that came before the project's drafts were read wait for the
  // read; those of a project no longer shown are dropped with it.
  if (!phone.held_draft_ops.empty() && phone.held_draft_ops_for != workspace) phone.held_draft_ops.clear();
  // With nothing new and nothing held, a pass ends here and does not start a read of the drafts.
  if (ops.empty() && phone.held_draft_ops.empty()) return;
  phone.held_draft_ops_for = workspace;
  // New operations go behind the held ones, so an Edit cannot overtake the Add it follows.
  for (PhoneDraftOp& op : ops) phone.held_draft_ops.push_back(std::move(op));
  // While the drafts are unread this returns with the operations still held, and a later call
  // tries again. With no project open there is no file to wait for, and they apply at once.
  if (workspace && !ensure_prompt_drafts(project, *workspace, system_clock(), drafts_pool(panel),
                                         repaint_on(panel.ctx))) {
    return;
  }
  // Emptying the held list as it is taken keeps an operation from running twice.
  ops = std::exchange(phone.held_draft_ops, {});
  bool changed = false;
  auto& drafts = project.prompt_drafts;
  for (const PhoneDraftOp& op : ops) {
    if (const auto* add = std::get_if<phone_draft::Add>(&op)) {
      files::PromptDraft d;
      d.id = project.next_draft_id;
      // The counter stops at its maximum instead of wrapping round to 0 and the low ids.
      if (project.next_draft_id != UINT64_MAX) ++project.next_draft_id;
      d.text = add->text;
      d.images = add->images;
      drafts.push_back(std::move(d));
      changed = true;
    } else if (const auto* edit = std::get_if<phone_draft::Edit>(&op)) {
      if (const auto at = phone_draft_index(drafts, edit->id)) {
        drafts[*at].text = edit->text;
        // An empty list of positions differs from none: it keeps all stored images and appends the
        // new ones, while none replaces them all.
        if (edit->removed_positions) {
          drafts[*at].images = kept_draft_images(std::move(drafts[*at].images), *edit->removed_positions);
          drafts[*at].images.insert(drafts[*at].images.end(), edit->images.begin(), edit->images.end());
        } else {
          drafts[*at].images = edit->images;
        }
        changed = true;
      }
    } else if (const auto* remove = std::get_if<phone_draft::Remove>(&op)) {
      const auto before = drafts.size();
      std::erase_if(drafts, [&](const files::PromptDraft& d) { return d.id == remove->id; });
      if (drafts.size() != before) {
        changed = true;
        if (workspace) {
          // The job gets its own copies of the folder and the id, because both the operation and
          // the workspace may be gone when it runs.
          project.drafts_store.post_chore(
              [folder = *workspace, id = remove->id] { files::remove_draft_staging(folder, id); }, drafts_pool(panel));
        }
      }
    } else if (const auto* move = std::get_if<phone_draft::Move>(&op)) {
      const auto at = phone_draft_index(drafts, move->id);
      if (!at) continue;
      // The first draft cannot go up nor the last down: with three drafts, position 2 moving down
      // gives 2 + 1 >= 3 and is skipped without marking a change.
      if (move->up ? *at == 0 : *at + 1 >= drafts.size()) continue;
      std::swap(drafts[*at], drafts[move->up ? *at - 1 : *at + 1]);
      changed = true;
    } else if (const auto* run = std::get_if<phone_draft::Run>(&op)) {
      // `|=` always evaluates the call, so a draft runs even when an earlier operation has already
      // set `changed`.
      changed |= phone_run_draft(panel, project, run->id, workspace);
    }
  }
  // One save request covers the whole batch; the repaint asked for after the pause gives the
  // window a frame to save in.
  if (workspace && changed) {
    prompt_drafts_changed(project);
    panel.ctx.request_repaint_after(kDraftSavePause, "drafts save");
  }
}

agent::ev::Draft phone_draft_reply(const std::optional<stdfs::path>& workspace, std::uint64_t id) {
  if (workspace) {
    if (std::optional<files::PromptDraft> draft = phone_draft_from_file(*workspace, id)) {
      return phone_draft_reply_of(*draft);
    }
  }
  // A draft that cannot be found still gets a reply, with its id and nothing else, so the phone
  // can match it to its request.
  agent::ev::Draft reply;
  reply.id = id;
  return reply;
}

std::optional<files::PromptDraft> phone_draft_from_file(const stdfs::path& workspace, std::uint64_t id) {
  // A missing file, one over 256 MiB or one that is not a JSON array all end the same way, with no
  // draft.
  Result<std::string> raw = fs::read_regular_file(files::prompt_drafts_path(workspace), 256u * 1024 * 1024);
  if (!raw) return std::nullopt;
  Result<Json> root = json::parse(*raw);
  if (!root || !root->is_array()) return std::nullopt;
  for (const Json& item : *root) {
    if (!item.is_object()) continue;
    // Both sides are optionals, so an item without a usable id matches nothing, not even a request
    // for id 0.
    if (json::count_if(item, "id") != std::optional<std::uint64_t>(id)) continue;
    files::PromptDraft draft;
    draft.id = id;
    if (const std::string* t = json::text_member(item, "text")) draft.text = *t;
    if (const Json* list = json::find_member(item, "images"); list != nullptr && list->is_array()) {
      for (const Json& i : *list) {
        if (i.is_string()) draft.images.push_back(i.get<std::string>());
      }
    }
    return draft;
  }
  return std::nullopt;
}

agent::ev::Draft phone_draft_reply_of(const files::PromptDraft& draft) {
  agent::ev::Draft reply;
  reply.id = draft.id;
  reply.text = draft.text;
  const std::vector<std::string>& images = draft.images;
  // Just the first four stored images are considered; a fifth does not take the place of one that
  // could not be sent.
  bool left_out = images.size() > 4;
  std::size_t total = 0;
  for (std::size_t i = 0; i < images.size() && i < 4; ++i) {
    std::optional<std::string> sent = phone_reply_image(images[i]);
    if (!sent) {
      left_out = true;
      continue;
    }
    // Each image is at most 120,000 bytes, so three come to 360,000 and always fit; this can stop
    // only the fourth. Four of 100,000 would reach 400,000, so three are sent and the reply is
    // marked truncated.
    if (total + sent->size() >= kDraftReplyLimit) {
      left_out = true;
      break;
    }
    total += sent->size();
    reply.images.push_back(std::move(*sent));
    // The stored position goes along because skipped images leave gaps: when the second of three
    // fails, the positions are 0 and 2, and a later Edit can name the right ones to remove.
    reply.image_positions.push_back(i);
  }
  reply.truncated = left_out;
  return reply;
}

}  // namespace vessarin::agent_panel
