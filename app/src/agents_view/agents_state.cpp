/*
 * Keeps the agents view's state in step with the roster files without doing the roster's file work
 * on the UI thread. Reads, writes and portrait loads run as jobs that put their answers in a
 * locked mailbox and ask for a repaint; the UI thread later swaps the answers out and applies
 * those that still fit the open project and edit. Picked portraits travel the same way through a
 * mailbox of their own. User actions enter through one visitor, which changes the state directly
 * or posts a write. A successful write clears the loaded mark, and the next load check then posts
 * a fresh read.
 */
#include "agents_view/agents_state.hpp"

#include "agent_panel/parts/avatars.hpp"

#include <algorithm>
#include <system_error>

#include "agent/roster/personas.hpp"
#include "agent/roster/progress.hpp"
#include "agent/run_start/model_route.hpp"
#include "chat_parts/chat_images.hpp"
#include "avatars/avatars.hpp"
#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agents_view {

namespace {

namespace roster = agent::roster;

// A picked file larger than this is not read at all.
constexpr std::uintmax_t kMaxPortraitFileBytes = 64ull * 1024 * 1024;
// The longest side of the editor's portrait textures.
constexpr int kThumbnailSide = 128;

// A class byte past the end of the table is taken as the last class, so the lookup never leaves
// the array.
roster::AgentClass editor_class(const EditorFields& fields) {
  return roster::kAgentClasses[std::min<std::size_t>(fields.agent_class, roster::kAgentClasses.size() - 1)];
}

// Gives no path when the agent id cannot be used as a file name; callers must check before
// touching the disk.
std::optional<stdfs::path> slot_path(const stdfs::path& workspace, std::string_view agent_id, std::string_view slot) {
  if (slot == kIconSlot) return avatars::avatar_icon_path(workspace, agent_id);
  return avatars::avatar_expression_path(workspace, agent_id, slot);
}

// The editor shows a thumbnail: a large picture is not uploaded whole.
ui::RgbaImage editor_thumbnail(ui::RgbaImage image) {
  if (image.width > kThumbnailSide || image.height > kThumbnailSide) {
    // One factor for both sides keeps the proportions: 1024 x 512 gives 0.125 and so 128 x 64. The
    // lower bound of 1 matters for thin pictures: 4000 x 10 would otherwise end with a height of
    // 0.
    const float k = static_cast<float>(kThumbnailSide) / static_cast<float>(std::max(image.width, image.height));
    image = ui::resize_lanczos3(image, std::max(1, static_cast<int>(image.width * k)),
                                std::max(1, static_cast<int>(image.height * k)));
  }
  return image;
}

// Whether the slot has a picture on disk under any of its names.
bool any_avatar_file(const stdfs::path& base) {
  for (const stdfs::path& candidate : agent_panel::avatar_file_candidates(base)) {
    // With an error code the check does not throw, and a candidate that cannot be examined counts
    // as absent.
    std::error_code ec;
    if (stdfs::is_regular_file(candidate, ec)) return true;
  }
  return false;
}

// The name depends only on agent and slot, so a new picture for a slot is loaded under the name
// the old one had.
std::string texture_name(std::string_view agent_id, std::string_view slot) {
  if (slot == kIconSlot) return "ed-icon-" + std::string(agent_id);
  return "ed-" + std::string(agent_id) + "-" + std::string(slot);
}

// Returns nothing when there is no texture store, the image is empty or a side exceeds the store's
// limit. Callers then keep a portrait entry without a texture.
std::optional<ui::Texture> upload(const ui::Context& ctx, std::string_view name, const ui::RgbaImage& image) {
  ui::GlTextures* textures = ctx.textures();
  if (textures == nullptr || image.empty()) return std::nullopt;
  const int side = textures->max_side();
  if (image.width > side || image.height > side) return std::nullopt;
  return textures->load(name, image);
}

// Runs `job` off the UI thread; its answer waits in the view's mailbox.
void post_roster_job(const AgentsServices& services, std::function<void()> job) {
  if (services.post) {
    services.post(std::move(job));
  } else {
    BlockingPool::global().post(std::move(job));
  }
}

// Hands a roster write to a job (one at a time: the view's writing controls
// wait while it runs); `write` runs off the UI thread and says what it did.
// False when a write already runs or no worker could be had.
bool post_roster_write(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                       const AgentsServices& services, std::function<RosterWritten()> write) {
  // The flag is set here and cleared when the answer is taken, both on the UI thread, so it needs
  // no lock.
  if (state.writing) return false;
  state.writing = true;
  // The job owns copies of all it needs and never touches the view state; its only way back is the
  // mailbox.
  auto job = [answers = state.roster_answers, ctx, key = workspace.string(), write = std::move(write)] {
    RosterWritten written = write();
    // The answer carries its project, so that one arriving after a project switch can be told
    // apart.
    written.workspace = key;
    {
      std::lock_guard lock(answers->mu);
      answers->writes.push_back(std::move(written));
    }
    ctx.request_repaint("agents.roster_write");
  };
  try {
    post_roster_job(services, std::move(job));
  } catch (...) {
    // Without this reset no answer would ever clear the flag, and every later write would be
    // refused.
    state.writing = false;
    state.status = "The roster could not be written: no worker is free.";
    return false;
  }
  // A job run where it was posted has answered already.
  take_roster_answers(state, ctx);
  return true;
}

RosterWritten written_from(const Status& status) {
  RosterWritten out;
  if (!status) out.error = status.error().message;
  return out;
}

// Appends `agent` to the roster on disk (a failure's text to the status).
void append_to_roster(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace, Agent agent,
                      const AgentsServices& services, bool unless_present = false) {
  (void)post_roster_write(state, ctx, workspace, services,
                          [workspace, agent = std::move(agent), rs = services.roster, unless_present] {
                            // The roster is read from disk again inside the job, so the append
                            // builds on the current file and not on the copy the view last showed.
                            std::vector<Agent> agents = roster::load_agents(workspace);
                            // A member already on the roster is not added twice under one id.
                            if (unless_present && std::any_of(agents.begin(), agents.end(), [&](const Agent& x) {
                                  return x.id == agent.id;
                                })) {
                              // An answer without an error counts as a success, so the view still
                              // reads the roster again.
                              return RosterWritten{};
                            }
                            agents.push_back(agent);
                            return written_from(roster::save_agents(workspace, agents, *rs));
                          });
}

// The running picks were for the edit that ends here.
void drop_running_picks(AgentsTabState& state) {
  // Running jobs hold a copy of the old flag and find it cancelled. The new flag keeps picks of
  // the next edit from starting out cancelled, and clearing the busy slots lets them be picked
  // again.
  state.picks_wanted.cancel();
  state.picks_wanted = CancelFlag{};
  state.scratch.clear();
}

void open_editor(AgentsTabState& state, EditorFields fields) {
  drop_running_picks(state);
  state.editor_open = true;
  state.class_manager_open = false;
  state.discard_confirm_open = false;
  state.editor = std::move(fields);
  state.pending_delete.reset();
  // Taken last, once the new fields are in place, so a freshly opened editor does not count as
  // changed.
  snapshot_agent_editor(state);
}

}  // namespace

// Packs the optional override into one byte for the editor fields. The way back through
// posture_from_byte holds only while kFollowClass lies above ReadWeb and no posture has a higher
// value than ReadWeb.
std::uint8_t posture_byte(std::optional<agent::ToolPosture> posture) {
  return posture ? static_cast<std::uint8_t>(*posture) : kFollowClass;
}

std::optional<agent::ToolPosture> posture_from_byte(std::uint8_t byte) {
  if (byte > static_cast<std::uint8_t>(agent::ToolPosture::ReadWeb)) return std::nullopt;
  return static_cast<agent::ToolPosture>(byte);
}

// The editor's own override wins, then the loaded class settings, then the built-in defaults. The
// last step also covers the time when the classes are still being read and the list is empty.
agent::ToolPosture effective_editor_posture(const AgentsTabState& state) {
  if (const auto chosen = posture_from_byte(state.editor.posture_override)) return *chosen;
  const roster::AgentClass cls = editor_class(state.editor);
  const std::string_view slug = roster::agent_class_word(cls);
  for (const AgentClassConfig& c : state.classes) {
    if (c.slug == slug) return c.tool_posture;
  }
  return roster::default_class_config(cls).tool_posture;
}

namespace {

// The loaded marker while a read of `key` runs (a reset meanwhile clears it,
// so the answer does not count as current).
std::string reading_marker(const std::string& key) { return std::string("\x01reading:") + key; }

}  // namespace

// Touches no view state, so it can run on a worker. The built-in specialists come first in the
// premades and the saved personas after them; AddPremade's index counts through this joined list.
RosterRead read_roster_files(const stdfs::path& workspace, const roster::RosterServices& rs) {
  RosterRead out;
  out.workspace = workspace.string();
  out.roster = roster::load_agents(workspace);
  out.classes = roster::load_agent_classes(workspace);
  out.premades = roster::premade_specialists();
  for (Agent& saved : roster::load_personas(rs)) out.premades.push_back(std::move(saved));
  for (const Agent& a : out.roster) out.levels[a.id] = roster::agent_level(workspace, a, rs);
  return out;
}

// Runs on the UI thread and applies whatever has arrived; an empty mailbox changes nothing. Writes
// are applied after reads, so that classes brought back by a reset are not overwritten by a read
// taken in the same round.
void take_roster_answers(AgentsTabState& state, const ui::Context& ctx) {
  std::vector<RosterRead> reads;
  std::vector<RosterWritten> writes;
  std::vector<PortraitRead> portraits;
  {
    // The lock covers only the swaps, so a worker is never held up while textures are uploaded.
    std::lock_guard lock(state.roster_answers->mu);
    reads.swap(state.roster_answers->reads);
    writes.swap(state.roster_answers->writes);
    portraits.swap(state.roster_answers->portraits);
  }
  for (PortraitRead& p : portraits) {
    // Only for the edit it was read for; a pick that landed first is newer.
    if (state.loaded_for != p.workspace || !state.editor_open || state.editor.editing_id != p.agent_id) continue;
    auto& slots = state.portraits[p.agent_id];
    // load_editor_portraits empties the slots before it posts, so an entry found here came in
    // after the read was asked for.
    if (slots.contains(p.slot)) continue;
    Portrait portrait;
    portrait.texture = upload(ctx, texture_name(p.agent_id, p.slot), p.image);
    slots.emplace(p.slot, std::move(portrait));
  }
  for (RosterRead& read : reads) {
    // After a switch from project A to B, reading names B. A's late answer then leaves the mark
    // alone, and the next check drops its data.
    if (state.reading == read.workspace) state.reading.reset();
    if (state.loaded_for != read.workspace) continue;
    state.roster = std::move(read.roster);
    state.classes = std::move(read.classes);
    state.premades = std::move(read.premades);
    state.levels = std::move(read.levels);
    // The new list may be shorter than the one the selection was made in.
    if (state.selected_class >= state.classes.size()) state.selected_class = 0;
    // A reset while the read ran asks for another.
    if (state.loaded == reading_marker(read.workspace)) state.loaded = read.workspace;
    ++state.loads;
  }
  for (RosterWritten& w : writes) {
    // Cleared before the project check: a write started for the previous project must also free
    // the controls.
    state.writing = false;
    if (state.loaded_for != w.workspace) continue;
    if (w.error) {
      state.status = *w.error;
      if (w.reload_on_error) state.loaded.reset();
      continue;
    }
    state.loaded.reset();
    // For a new agent both ids are empty and therefore equal, so its first save matches as well.
    // If another agent's editor has been opened meanwhile, the ids differ and that edit is left
    // alone.
    if (w.saved && state.editor_open && state.editor.editing_id == w.asked->editing_id) {
      // The edit the save was for: the saved fields are the new baseline,
      // and what was typed since stays as typed.
      const bool untouched = state.editor == *w.asked;
      // Example: "Ada" is saved as a new agent and the field reads "Ada B" when the answer comes.
      // The text stays, the snapshot holds "Ada", so the editor counts as changed. Taking over the
      // id makes the next save update that agent instead of adding a second one.
      state.editor.editing_id = w.saved->editing_id;
      if (untouched) state.editor = *w.saved;
      state.snapshot = *w.saved;
      if (w.close_editor) close_agent_editor(state);
    }
    if (w.close_class_manager) state.class_manager_open = false;
    if (w.classes) {
      // Shown at once, without waiting for the read that the cleared mark brings about.
      state.classes = std::move(*w.classes);
      state.selected_class = 0;
    }
  }
}

// Meant to be called repeatedly, and cheap when nothing is due. The loaded mark has three states:
// empty asks for a read, the reading marker means one is under way, and the plain project path
// means the data is current.
void ensure_agents_loaded(AgentsTabState& state, const stdfs::path& workspace, const AgentsServices& services,
                          const ui::Context& ctx) {
  take_roster_answers(state, ctx);
  const std::string key = workspace.string();
  if (state.loaded == key || state.loaded == reading_marker(key)) return;
  perf::PerfScope scope("agents.ensure_loaded");
  // loaded_for names the project the state belongs to, while loaded tells whether its data is
  // current. A changed agents file clears only the second, so an open edit survives the new read.
  if (state.loaded_for != key) {
    // Another project: nothing of the last one's editing carries over, and
    // nothing of its roster shows while this one's is read.
    close_agent_editor(state);
    state.class_manager_open = false;
    state.reset_confirm_open = false;
    state.pending_delete.reset();
    state.status.reset();
    state.portraits.clear();
    state.scratch.clear();
    state.roster.clear();
    state.premades.clear();
    state.classes.clear();
    state.levels.clear();
    state.loaded_for = key;
  }
  // A write's answer asks for the read it needs; one read at a time.
  if (state.writing || state.reading == key) return;
  // Both marks must be set before the answers are taken below: a job that ran where it was posted
  // has already answered, and its answer is matched against them.
  state.reading = key;
  state.loaded = reading_marker(key);
  auto job = [answers = state.roster_answers, ctx, workspace, rs = services.roster] {
    RosterRead read = read_roster_files(workspace, *rs);
    {
      std::lock_guard lock(answers->mu);
      answers->reads.push_back(std::move(read));
    }
    ctx.request_repaint("agents.roster_read");
  };
  try {
    post_roster_job(services, std::move(job));
  } catch (...) {
    // With both marks cleared, the next call tries again.
    state.reading.reset();
    state.loaded.reset();
    return;
  }
  take_roster_answers(state, ctx);
}

// An editor without a snapshot counts as changed.
bool agent_editor_dirty(const AgentsTabState& state) {
  return !state.snapshot || *state.snapshot != state.editor;
}

void snapshot_agent_editor(AgentsTabState& state) { state.snapshot = state.editor; }

// The typed fields stay in place until the next open_editor replaces them; only the open flags,
// the baseline and the running picks end here.
void close_agent_editor(AgentsTabState& state) {
  drop_running_picks(state);
  state.editor_open = false;
  state.discard_confirm_open = false;
  state.snapshot.reset();
}

// Checks the input on the UI thread, then posts the write. True means only that the write was
// accepted; whether it succeeded shows later, when take_roster_answers sets either the status or
// the new baseline. With close set, the editor stays open until the write has succeeded.
bool save_agent_editor(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                       const AgentsServices& services, bool close) {
  EditorFields& e = state.editor;
  const std::string name(text::trim(e.display_name));
  if (name.empty()) {
    state.status = std::string(kEmptyNameError);
    return false;
  }
  // A blank route leaves the model empty, which is valid; only a route that is filled in has to
  // parse.
  std::optional<std::string> model;
  const std::string route(text::trim(e.model_route));
  if (!route.empty()) {
    const agent::run_start::ModelRoute binding = agent::run_start::parse_agent_model_route(route);
    if (binding.kind == agent::run_start::ModelRoute::Kind::Invalid) {
      state.status = "Invalid model binding: " + binding.message;
      return false;
    }
    model = route;
  }
  std::vector<std::string> loadout;
  // Drops blanks and repeats while keeping the first order: " git ", "" and "git" become a single
  // "git".
  for (const std::string& slug : e.loadout) {
    const std::string trimmed(text::trim(slug));
    if (!trimmed.empty() && std::find(loadout.begin(), loadout.end(), trimmed) == loadout.end()) {
      loadout.push_back(trimmed);
    }
  }
  const roster::AgentClass cls = editor_class(e);
  const std::string expertise(text::trim(e.expertise));
  // The id is chosen here, so the baseline the answer sets names it.
  Agent fresh = Agent::from_class(name, cls, {});
  // An edited agent that left the roster meanwhile comes back under its id.
  if (e.editing_id) fresh.id = *e.editing_id;
  // The future baseline holds the trimmed name, since that is what reaches the file; the other
  // fields are kept as typed.
  EditorFields saved = e;
  saved.display_name = name;
  auto write = [workspace, rs = services.roster, cls, name, expertise, loadout = std::move(loadout), model,
                posture = posture_from_byte(e.posture_override), editing = e.editing_id, fresh = std::move(fresh),
                asked = e, saved = std::move(saved), close]() mutable {
    // The class settings and the roster are read inside the job, so the save changes this one
    // agent in the current file and keeps the others as they are there.
    const AgentClassConfig config = roster::find_agent_class(workspace, cls);
    std::vector<Agent> agents = roster::load_agents(workspace);
    // Both a new agent and an edited one that is no longer in the file end at agents.end() and are
    // appended below.
    auto it = editing ? std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == *editing; })
                      : agents.end();
    Agent* target = nullptr;
    if (it != agents.end()) {
      target = &*it;
      if (target->agent_class != cls) {
        // A class change takes the class's look.
        target->color = config.color;
        target->sigil = config.sigil;
      }
    } else {
      fresh.color = config.color;
      fresh.sigil = config.sigil;
      agents.push_back(std::move(fresh));
      // Taken after push_back, which may move the elements; an earlier pointer or iterator could
      // dangle.
      target = &agents.back();
    }
    target->display_name = name;
    target->agent_class = cls;
    // Blank expertise falls back to the class's default text, so the file can hold more than the
    // editor field shows.
    target->expertise = expertise.empty() ? config.default_expertise : expertise;
    target->loadout = std::move(loadout);
    target->model = model;
    target->posture_override = posture;
    saved.editing_id = target->id;
    RosterWritten out = written_from(roster::save_agents(workspace, agents, *rs));
    // A failed save leaves the roster as it was: nothing to read again.
    out.reload_on_error = false;
    out.asked = std::move(asked);
    out.saved = std::move(saved);
    out.close_editor = close;
    return out;
  };
  return post_roster_write(state, ctx, workspace, services, std::move(write));
}

// Runs on a worker and returns thumbnails only for slots whose picture exists and decodes.
// Uploading is left to the UI thread.
std::vector<PortraitRead> read_editor_portraits(const stdfs::path& workspace, std::string_view agent_id) {
  std::vector<PortraitRead> out;
  std::vector<std::string_view> names{kIconSlot};
  for (std::string_view e : avatars::kExpressions) names.push_back(e);
  for (std::string_view slot : names) {
    const std::optional<stdfs::path> file = slot_path(workspace, agent_id, slot);
    if (!file || !any_avatar_file(*file)) continue;
    // The same loader as the codec's and the roster's: the slot's file or
    // its jpg and jpeg variants; the editor shows only what is on disk.
    std::optional<ui::RgbaImage> image = agent_panel::load_avatar_image(*file, "");
    if (!image || image->empty()) continue;
    out.push_back(PortraitRead{workspace.string(), std::string(agent_id), std::string(slot),
                               editor_thumbnail(std::move(*image))});
  }
  return out;
}

void load_editor_portraits(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                           std::string_view agent_id, const AgentsServices& services) {
  // Must come before the post: take_roster_answers skips slots that already have an entry, so old
  // entries would block the fresh pictures.
  state.portraits[std::string(agent_id)].clear();
  auto job = [answers = state.roster_answers, ctx, workspace, id = std::string(agent_id)] {
    std::vector<PortraitRead> read = read_editor_portraits(workspace, id);
    {
      std::lock_guard lock(answers->mu);
      for (PortraitRead& p : read) answers->portraits.push_back(std::move(p));
    }
    ctx.request_repaint("agents.portraits_read");
  };
  try {
    post_roster_job(services, std::move(job));
  } catch (...) {
    // No worker: the editor shows empty slots.
    return;
  }
  take_roster_answers(state, ctx);
}

// Checks run from cheap to costly: file size, content, header, pixel count, and only then the full
// decode. The target is written only after a successful decode, so a bad choice leaves the stored
// portrait untouched. An empty target skips the writing and gives just the thumbnail.
PortraitPick load_and_store_portrait(const stdfs::path& chosen, const stdfs::path& target) {
  PortraitPick out;
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(chosen, ec);
  if (ec) {
    out.error = "open image: " + chosen.string() + ": " + ec.message();
    return out;
  }
  // A file of exactly 67108864 bytes still passes; one byte more is refused before anything is
  // read.
  if (size > kMaxPortraitFileBytes) {
    out.error = "open image: " + chosen.string() + ": the file is too large";
    return out;
  }
  Result<std::string> bytes = fs::read_file(chosen);
  if (!bytes) {
    out.error = "open image: " + bytes.error().message;
    return out;
  }
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.value().data()),
                                           bytes.value().size());
  const std::optional<std::pair<int, int>> dims = agent_panel::image_header_size(view);
  if (!dims) {
    out.error = "open image: " + chosen.string() + " is not an image";
    return out;
  }
  // Widened before multiplying: 65536 x 65536 is 4294967296, which a 32-bit int cannot hold.
  const std::uint64_t pixels = static_cast<std::uint64_t>(dims->first) * static_cast<std::uint64_t>(dims->second);
  if (pixels > agent_panel::kMaxImagePixels) {
    out.error = "open image: " + chosen.string() + " is " + std::to_string(dims->first) + " x " +
                std::to_string(dims->second) + " pixels, too large";
    return out;
  }
  // A small file can declare huge dimensions, so decoding waits until the header has passed the
  // pixel limit.
  std::optional<ui::RgbaImage> image = ui::decode_image(view);
  if (!image || image->empty()) {
    out.error = "open image: " + chosen.string() + " does not decode";
    return out;
  }
  if (!target.empty()) {
    stdfs::create_directories(target.parent_path(), ec);
    if (const Status written = ui::write_image_file(target, *image); !written) {
      out.error = "save avatar: " + written.error().message;
      return out;
    }
  }
  // The file keeps the full resolution; only the reduced copy goes back to the editor.
  out.image = editor_thumbnail(std::move(*image));
  return out;
}

// Posts a job that shows the dialog, then loads and stores the chosen file. An agent not saved yet
// has no id and thus no file to write to, so nothing happens. A slot in scratch already has a pick
// running and is not asked for twice.
void pick_agent_portrait(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                         std::string_view slot, const AgentsServices& services) {
  if (!state.editor.editing_id || state.scratch.contains(slot)) return;
  const std::string id = *state.editor.editing_id;
  const std::optional<stdfs::path> target = slot_path(workspace, id, slot);
  if (!target) {
    state.status = "save avatar: the agent id \"" + id + "\" cannot name a file";
    return;
  }
  if (!services.picker || !services.post || !services.pickers) return;
  // One file dialog at a time for the whole window: while one is open (this
  // view's or the folder dialog) the ask does nothing.
  if (!services.pickers->try_enter()) return;
  state.scratch.insert(std::string(slot));
  std::shared_ptr<PortraitMailbox> mailbox = state.mailbox;
  auto job = [mailbox, ctx, picker = services.picker, gate = services.pickers, wanted = state.picks_wanted, workspace,
              id, slot = std::string(slot), file = *target] {
    ImagePicker::Outcome chosen;
    {
      // The gate was entered on the UI thread, and Held takes over that hold here. The inner block
      // ends it as soon as the dialog returns, so the slower reading and decoding do not keep
      // other dialogs waiting.
      const app::PickerGate::Held held(*gate);
      chosen = picker->pick_outcome(gate->closing());
    }
    PortraitPick pick;
    // Checked after the dialog, which may have stayed open long after the edit ended; a file
    // chosen by then is neither read nor stored.
    if (chosen.unavailable && !wanted.is_cancelled()) {
      pick.error = std::string(app::kNoFileChooserMessage);
    } else if (chosen.file && !wanted.is_cancelled()) {
      pick = load_and_store_portrait(*chosen.file, file);
    } else {
      // A cancelled pick is still sent back, since its answer is what frees the slot in
      // drain_portrait_picks.
      pick.cancelled = true;
    }
    pick.workspace = workspace;
    pick.agent_id = id;
    pick.slot = slot;
    std::lock_guard lock(mailbox->mu);
    mailbox->picks.push_back(std::move(pick));
    ctx.request_repaint("agents.portrait_pick");
  };
  try {
    services.post(std::move(job));
  } catch (...) {
    // No worker could be had: the dialog never opened.
    services.pickers->leave();
    // The job that would have released the gate and answered for the slot does not exist, so both
    // are undone here.
    state.scratch.erase(std::string(slot));
  }
}

// Applies finished picks on the UI thread, where textures can be uploaded.
void drain_portrait_picks(AgentsTabState& state, const ui::Context& ctx) {
  std::vector<PortraitPick> picks;
  {
    std::lock_guard lock(state.mailbox->mu);
    picks.swap(state.mailbox->picks);
  }
  for (PortraitPick& pick : picks) {
    // Comes before the checks that skip a pick, so cancelled and failed ones free their slot too.
    // A pick for another agent must not free the same slot of the agent now being edited.
    if (state.editor.editing_id == pick.agent_id) state.scratch.erase(pick.slot);
    // A pick made for another project leaves this one's portraits alone.
    if (pick.cancelled || state.loaded_for != pick.workspace.string()) continue;
    if (pick.error) {
      state.status = *pick.error;
      continue;
    }
    Portrait p;
    if (pick.image) p.texture = upload(ctx, texture_name(pick.agent_id, pick.slot), *pick.image);
    // Replaces an entry from an earlier read or pick. It is stored even without a texture, as the
    // file on disk has changed either way.
    state.portraits[pick.agent_id][pick.slot] = std::move(p);
    state.avatars_changed = true;
  }
}

// Works at once on the calling thread, without a job or the writing flag, because it changes only
// portrait files and not the roster.
void clear_agent_portrait(AgentsTabState& state, const stdfs::path& workspace, std::string_view slot) {
  if (!state.editor.editing_id) return;
  const std::string& id = *state.editor.editing_id;
  const std::optional<stdfs::path> file = slot_path(workspace, id, slot);
  if (!file) return;
  // Has to be asked before the deletion; afterwards nothing tells whether a file was there.
  // Clearing an empty slot thus causes no avatar refresh.
  if (any_avatar_file(*file)) state.avatars_changed = true;
  agent_panel::delete_avatar_files(*file);
  if (auto it = state.portraits.find(id); it != state.portraits.end()) {
    if (auto s = it->second.find(slot); s != it->second.end()) it->second.erase(s);
  }
}

namespace {

// An index past the last expression gives an empty name, which the callers take as nothing to do.
std::string expression_slot(std::size_t index) {
  return index < avatars::kExpressions.size() ? std::string(avatars::kExpressions[index]) : std::string();
}

// Has one overload for each action; std::visit does not compile if an alternative has none. It
// holds only references and lives for a single visit. Actions that carry an index ignore one past
// the end of its list.
struct Applier {
  AgentsTabState& state;
  const ui::Context& ctx;
  const stdfs::path& workspace;
  const AgentsServices& services;

  // editing_id stays empty, which makes the later save append an agent instead of searching for
  // one.
  void operator()(const action::NewAgent&) {
    EditorFields fields;
    fields.agent_class = static_cast<std::uint8_t>(roster::AgentClass::Engineer);
    state.scratch.clear();
    open_editor(state, std::move(fields));
  }
  void operator()(const action::EditAgent& a) {
    if (a.index >= state.roster.size()) return;
    const Agent& row = state.roster[a.index];
    EditorFields fields;
    fields.editing_id = row.id;
    fields.display_name = row.display_name;
    fields.agent_class = static_cast<std::uint8_t>(row.agent_class);
    fields.expertise = row.expertise;
    fields.model_route = row.model.value_or("");
    fields.loadout = row.loadout;
    fields.posture_override = posture_byte(row.posture_override);
    // A copy, because row points into state.roster, and load_editor_portraits may take a waiting
    // read that replaces the whole roster.
    const std::string id = row.id;
    open_editor(state, std::move(fields));
    load_editor_portraits(state, ctx, workspace, id, services);
  }
  void operator()(const action::Save&) { (void)save_agent_editor(state, ctx, workspace, services); }
  // The writes below answer later (take_roster_answers); one runs at a time.
  void operator()(const action::CloseEditor&) {
    // Unsaved changes only raise the question; DiscardAndClose, SaveAndClose or KeepEditing then
    // answers it.
    if (agent_editor_dirty(state)) {
      state.discard_confirm_open = true;
    } else {
      close_agent_editor(state);
    }
  }
  void operator()(const action::DiscardAndClose&) { close_agent_editor(state); }
  void operator()(const action::SaveAndClose&) { (void)save_agent_editor(state, ctx, workspace, services, true); }
  void operator()(const action::KeepEditing&) { state.discard_confirm_open = false; }
  void operator()(const action::PickIcon&) { pick_agent_portrait(state, ctx, workspace, kIconSlot, services); }
  void operator()(const action::ClearIcon&) { clear_agent_portrait(state, workspace, kIconSlot); }
  void operator()(const action::PickExpression& a) {
    if (const std::string slot = expression_slot(a.index); !slot.empty()) {
      pick_agent_portrait(state, ctx, workspace, slot, services);
    }
  }
  void operator()(const action::ClearExpression& a) {
    if (const std::string slot = expression_slot(a.index); !slot.empty()) clear_agent_portrait(state, workspace, slot);
  }
  void operator()(const action::SaveAsPremade& a) {
    if (a.index >= state.roster.size()) return;
    (void)post_roster_write(state, ctx, workspace, services,
                            [agent = state.roster[a.index], rs = services.roster] {
                              // Writes to the saved personas, not to the project's roster. The
                              // read that follows a success brings the new entry into the
                              // premades.
                              return written_from(roster::save_persona(agent, *rs));
                            });
  }
  void operator()(const action::AddPremade& a) {
    if (a.index >= state.premades.size()) return;
    const Agent& premade = state.premades[a.index];
    Agent fresh = Agent::from_class(premade.display_name, premade.agent_class, premade.loadout);
    fresh.expertise = premade.expertise;
    // Without a model of its own, the premade leaves in place whatever from_class has set.
    if (premade.model) fresh.model = premade.model;
    append_to_roster(state, ctx, workspace, std::move(fresh), services);
  }
  void operator()(const action::AddDefaultMember& a) {
    std::vector<Agent> team = roster::default_team();
    if (a.index >= team.size()) return;
    // The last argument turns on the check for an existing id, so asking twice for the same
    // default member adds it once.
    append_to_roster(state, ctx, workspace, std::move(team[a.index]), services, true);
  }
  void operator()(const action::ResetTeam&) {
    (void)post_roster_write(state, ctx, workspace, services, [workspace = workspace, rs = services.roster] {
      RosterWritten out = written_from(roster::reset_team(workspace, *rs));
      out.reload_on_error = false;
      return out;
    });
  }
  void operator()(const action::AskDelete& a) {
    // Keeps the id and not the index, as a read may reorder or shorten the roster before the user
    // confirms. A stale index clears the question.
    state.pending_delete = a.index < state.roster.size() ? std::optional(state.roster[a.index].id) : std::nullopt;
    if (state.editor_open) drop_running_picks(state);
    state.editor_open = false;
  }
  void operator()(const action::Delete& a) {
    // Reached after AskDelete has been confirmed, and works by id. An agent already gone from the
    // file is no error: erase_if then removes nothing.
    if (!post_roster_write(state, ctx, workspace, services, [workspace = workspace, id = a.id, rs = services.roster] {
          std::vector<Agent> agents = roster::load_agents(workspace);
          std::erase_if(agents, [&](const Agent& x) { return x.id == id; });
          RosterWritten out = written_from(roster::save_agents(workspace, agents, *rs));
          std::error_code ec;
          if (const auto icon = avatars::avatar_icon_path(workspace, id)) stdfs::remove(*icon, ec);
          for (std::string_view e : avatars::kExpressions) {
            if (const auto face = avatars::avatar_expression_path(workspace, id, e)) stdfs::remove(*face, ec);
          }
          return out;
        })) {
      // The write was refused or no worker was free, so the question stays open and can be
      // confirmed again.
      return;
    }
    state.portraits.erase(a.id);
    state.pending_delete.reset();
    state.loaded.reset();
  }
  void operator()(const action::CancelDelete&) { state.pending_delete.reset(); }
  void operator()(const action::OpenClassManager&) {
    // Opening the class manager ends an edit, so picks still running for it must not land later.
    if (state.editor_open) drop_running_picks(state);
    state.editor_open = false;
    state.discard_confirm_open = false;
    state.class_manager_open = true;
    if (state.selected_class >= state.classes.size()) state.selected_class = 0;
  }
  void operator()(const action::CloseClassManager&) { state.class_manager_open = false; }
  void operator()(const action::SelectClass& a) {
    if (a.index < state.classes.size()) state.selected_class = a.index;
  }
  void operator()(const action::SaveClasses&) {
    (void)post_roster_write(state, ctx, workspace, services, [workspace = workspace, classes = state.classes,
                                                              rs = services.roster] {
      // The job saves a copy of the classes taken at the click. The manager closes only on
      // success, because take_roster_answers leaves a failed write before it looks at
      // close_class_manager.
      RosterWritten out = written_from(roster::save_agent_classes(workspace, classes, *rs));
      out.reload_on_error = false;
      out.close_class_manager = true;
      return out;
    });
  }
  void operator()(const action::ResetClasses&) {
    (void)post_roster_write(state, ctx, workspace, services, [workspace = workspace, rs = services.roster] {
      RosterWritten out = written_from(roster::reset_agent_classes(workspace, *rs));
      out.reload_on_error = false;
      // Read back only after a successful reset, so a failure leaves the shown classes as they
      // were.
      if (!out.error) out.classes = roster::load_agent_classes(workspace);
      return out;
    });
  }
};

}  // namespace

void apply_roster_action(AgentsTabState& state, const RosterAction& action, const ui::Context& ctx,
                         const stdfs::path& workspace, const AgentsServices& services) {
  // Cleared before the visit, so an old message goes away while one set by this action remains.
  state.status.reset();
  std::visit(Applier{state, ctx, workspace, services}, action);
}

}  // namespace vessarin::agents_view
