#include "agents_view/agents_state.hpp"

#include "agent_panel/avatars.hpp"

#include <algorithm>
#include <system_error>

#include "agent/roster/personas.hpp"
#include "agent/roster/progress.hpp"
#include "agent/run_start/model_route.hpp"
#include "chat_parts/chat_images.hpp"
#include "avatars/avatars.hpp"
#include "perf/perf_recorder.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agents_view {

namespace {

namespace roster = agent::roster;

// A picked file larger than this is not read at all.
constexpr std::uintmax_t kMaxPortraitFileBytes = 64ull * 1024 * 1024;
// The longest side of the editor's portrait textures.
constexpr int kThumbnailSide = 128;

const roster::RosterServices& roster_services(const AgentsServices& services) { return *services.roster; }

roster::AgentClass editor_class(const EditorFields& fields) {
  return roster::kAgentClasses[std::min<std::size_t>(fields.agent_class, roster::kAgentClasses.size() - 1)];
}

std::optional<stdfs::path> slot_path(const stdfs::path& workspace, std::string_view agent_id, std::string_view slot) {
  if (slot == kIconSlot) return avatars::avatar_icon_path(workspace, agent_id);
  return avatars::avatar_expression_path(workspace, agent_id, slot);
}

// The editor shows a thumbnail: a large picture is not uploaded whole.
ui::RgbaImage editor_thumbnail(ui::RgbaImage image) {
  if (image.width > kThumbnailSide || image.height > kThumbnailSide) {
    const float k = static_cast<float>(kThumbnailSide) / static_cast<float>(std::max(image.width, image.height));
    image = ui::resize_lanczos3(image, std::max(1, static_cast<int>(image.width * k)),
                                std::max(1, static_cast<int>(image.height * k)));
  }
  return image;
}

// Whether the slot has a picture on disk under any of its names.
bool any_avatar_file(const stdfs::path& base) {
  for (const stdfs::path& candidate : agent_panel::avatar_file_candidates(base)) {
    std::error_code ec;
    if (stdfs::is_regular_file(candidate, ec)) return true;
  }
  return false;
}

std::string texture_name(std::string_view agent_id, std::string_view slot) {
  if (slot == kIconSlot) return "ed-icon-" + std::string(agent_id);
  return "ed-" + std::string(agent_id) + "-" + std::string(slot);
}

std::optional<ui::Texture> upload(const ui::Context& ctx, std::string_view name, const ui::RgbaImage& image) {
  ui::GlTextures* textures = ctx.textures();
  if (textures == nullptr || image.empty()) return std::nullopt;
  const int side = textures->max_side();
  if (image.width > side || image.height > side) return std::nullopt;
  return textures->load(name, image);
}

void fail(AgentsTabState& state, const Status& status) {
  if (!status) state.status = status.error().message;
}

// Appends `agent` to the roster on disk (a failure's text to the status).
void append_to_roster(AgentsTabState& state, const stdfs::path& workspace, Agent agent,
                      const AgentsServices& services) {
  std::vector<Agent> agents = roster::load_agents(workspace);
  agents.push_back(std::move(agent));
  fail(state, roster::save_agents(workspace, agents, roster_services(services)));
  state.loaded.reset();
}

// The running picks were for the edit that ends here.
void drop_running_picks(AgentsTabState& state) {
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
  snapshot_agent_editor(state);
}

}  // namespace

std::uint8_t posture_byte(std::optional<agent::ToolPosture> posture) {
  return posture ? static_cast<std::uint8_t>(*posture) : kFollowClass;
}

std::optional<agent::ToolPosture> posture_from_byte(std::uint8_t byte) {
  if (byte > static_cast<std::uint8_t>(agent::ToolPosture::ReadWeb)) return std::nullopt;
  return static_cast<agent::ToolPosture>(byte);
}

agent::ToolPosture effective_editor_posture(const AgentsTabState& state) {
  if (const auto chosen = posture_from_byte(state.editor.posture_override)) return *chosen;
  const roster::AgentClass cls = editor_class(state.editor);
  const std::string_view slug = roster::agent_class_word(cls);
  for (const AgentClassConfig& c : state.classes) {
    if (c.slug == slug) return c.tool_posture;
  }
  return roster::default_class_config(cls).tool_posture;
}

void ensure_agents_loaded(AgentsTabState& state, const stdfs::path& workspace, const AgentsServices& services) {
  const std::string key = workspace.string();
  if (state.loaded == key) return;
  perf::PerfScope scope("agents.ensure_loaded");
  const roster::RosterServices& rs = roster_services(services);
  if (state.loaded_for != key) {
    // Another project: nothing of the last one's editing carries over.
    close_agent_editor(state);
    state.class_manager_open = false;
    state.reset_confirm_open = false;
    state.pending_delete.reset();
    state.status.reset();
    state.portraits.clear();
    state.scratch.clear();
    state.loaded_for = key;
  }
  state.roster = roster::load_agents(workspace);
  state.classes = roster::load_agent_classes(workspace);
  state.premades = roster::premade_specialists();
  for (Agent& saved : roster::load_personas(rs)) state.premades.push_back(std::move(saved));
  state.levels.clear();
  for (const Agent& a : state.roster) state.levels[a.id] = roster::agent_level(workspace, a, rs);
  if (state.selected_class >= state.classes.size()) state.selected_class = 0;
  state.loaded = key;
  ++state.loads;
}

bool agent_editor_dirty(const AgentsTabState& state) {
  return !state.snapshot || *state.snapshot != state.editor;
}

void snapshot_agent_editor(AgentsTabState& state) { state.snapshot = state.editor; }

void close_agent_editor(AgentsTabState& state) {
  drop_running_picks(state);
  state.editor_open = false;
  state.discard_confirm_open = false;
  state.snapshot.reset();
}

bool save_agent_editor(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                       const AgentsServices& services) {
  (void)ctx;
  EditorFields& e = state.editor;
  const std::string name(text::trim(e.display_name));
  if (name.empty()) {
    state.status = std::string(kEmptyNameError);
    return false;
  }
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
  for (const std::string& slug : e.loadout) {
    const std::string trimmed(text::trim(slug));
    if (!trimmed.empty() && std::find(loadout.begin(), loadout.end(), trimmed) == loadout.end()) {
      loadout.push_back(trimmed);
    }
  }
  const roster::AgentClass cls = editor_class(e);
  const roster::RosterServices& rs = roster_services(services);
  const AgentClassConfig config = roster::find_agent_class(workspace, cls);
  const std::string expertise(text::trim(e.expertise));

  std::vector<Agent> agents = roster::load_agents(workspace);
  auto it = e.editing_id ? std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == *e.editing_id; })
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
    Agent fresh = Agent::from_class(name, cls, {});
    fresh.color = config.color;
    fresh.sigil = config.sigil;
    // An edited agent that left the roster meanwhile comes back under its id.
    if (e.editing_id) fresh.id = *e.editing_id;
    agents.push_back(std::move(fresh));
    target = &agents.back();
  }
  target->display_name = name;
  target->agent_class = cls;
  target->expertise = expertise.empty() ? config.default_expertise : expertise;
  target->loadout = std::move(loadout);
  target->model = model;
  target->posture_override = posture_from_byte(e.posture_override);
  const std::string id = target->id;
  if (const Status saved = roster::save_agents(workspace, agents, rs); !saved) {
    state.status = saved.error().message;
    return false;
  }
  e.editing_id = id;
  e.display_name = name;
  state.loaded.reset();
  ensure_agents_loaded(state, workspace, services);
  snapshot_agent_editor(state);
  return true;
}

void load_editor_portraits(AgentsTabState& state, const ui::Context& ctx, const stdfs::path& workspace,
                           std::string_view agent_id) {
  auto& slots = state.portraits[std::string(agent_id)];
  slots.clear();
  std::vector<std::string_view> names{kIconSlot};
  for (std::string_view e : avatars::kExpressions) names.push_back(e);
  const agent_panel::RosterCache::TextureUploader uploader = [&ctx](std::string_view name,
                                                                   const ui::RgbaImage& image) {
    return upload(ctx, name, editor_thumbnail(image));
  };
  for (std::string_view slot : names) {
    const std::optional<stdfs::path> file = slot_path(workspace, agent_id, slot);
    if (!file || !any_avatar_file(*file)) continue;
    // The same loader as the codec's and the roster's: the slot's file or
    // its jpg and jpeg variants; the editor shows only what is on disk.
    Portrait p;
    p.texture = agent_panel::load_avatar_texture(uploader, *file, "", texture_name(agent_id, slot));
    slots.emplace(std::string(slot), std::move(p));
  }
}

PortraitPick load_and_store_portrait(const stdfs::path& chosen, const stdfs::path& target) {
  PortraitPick out;
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(chosen, ec);
  if (ec) {
    out.error = "open image: " + chosen.string() + ": " + ec.message();
    return out;
  }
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
  const std::uint64_t pixels = static_cast<std::uint64_t>(dims->first) * static_cast<std::uint64_t>(dims->second);
  if (pixels > agent_panel::kMaxImagePixels) {
    out.error = "open image: " + chosen.string() + " is " + std::to_string(dims->first) + " x " +
                std::to_string(dims->second) + " pixels, too large";
    return out;
  }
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
  out.image = editor_thumbnail(std::move(*image));
  return out;
}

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
      const app::PickerGate::Held held(*gate);
      chosen = picker->pick_outcome(gate->closing());
    }
    PortraitPick pick;
    if (chosen.unavailable && !wanted.is_cancelled()) {
      pick.error = std::string(app::kNoFileChooserMessage);
    } else if (chosen.file && !wanted.is_cancelled()) {
      pick = load_and_store_portrait(*chosen.file, file);
    } else {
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
    state.scratch.erase(std::string(slot));
  }
}

void drain_portrait_picks(AgentsTabState& state, const ui::Context& ctx) {
  std::vector<PortraitPick> picks;
  {
    std::lock_guard lock(state.mailbox->mu);
    picks.swap(state.mailbox->picks);
  }
  for (PortraitPick& pick : picks) {
    if (state.editor.editing_id == pick.agent_id) state.scratch.erase(pick.slot);
    // A pick made for another project leaves this one's portraits alone.
    if (pick.cancelled || state.loaded_for != pick.workspace.string()) continue;
    if (pick.error) {
      state.status = *pick.error;
      continue;
    }
    Portrait p;
    if (pick.image) p.texture = upload(ctx, texture_name(pick.agent_id, pick.slot), *pick.image);
    state.portraits[pick.agent_id][pick.slot] = std::move(p);
    state.avatars_changed = true;
  }
}

void clear_agent_portrait(AgentsTabState& state, const stdfs::path& workspace, std::string_view slot) {
  if (!state.editor.editing_id) return;
  const std::string& id = *state.editor.editing_id;
  const std::optional<stdfs::path> file = slot_path(workspace, id, slot);
  if (!file) return;
  if (any_avatar_file(*file)) state.avatars_changed = true;
  agent_panel::delete_avatar_files(*file);
  if (auto it = state.portraits.find(id); it != state.portraits.end()) {
    if (auto s = it->second.find(slot); s != it->second.end()) it->second.erase(s);
  }
}

namespace {

std::string expression_slot(std::size_t index) {
  return index < avatars::kExpressions.size() ? std::string(avatars::kExpressions[index]) : std::string();
}

struct Applier {
  AgentsTabState& state;
  const ui::Context& ctx;
  const stdfs::path& workspace;
  const AgentsServices& services;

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
    const std::string id = row.id;
    open_editor(state, std::move(fields));
    load_editor_portraits(state, ctx, workspace, id);
  }
  void operator()(const action::Save&) { (void)save_agent_editor(state, ctx, workspace, services); }
  void operator()(const action::CloseEditor&) {
    if (agent_editor_dirty(state)) {
      state.discard_confirm_open = true;
    } else {
      close_agent_editor(state);
    }
  }
  void operator()(const action::DiscardAndClose&) { close_agent_editor(state); }
  void operator()(const action::SaveAndClose&) {
    if (save_agent_editor(state, ctx, workspace, services)) close_agent_editor(state);
  }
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
    fail(state, roster::save_persona(state.roster[a.index], roster_services(services)));
    state.loaded.reset();
  }
  void operator()(const action::AddPremade& a) {
    if (a.index >= state.premades.size()) return;
    const Agent& premade = state.premades[a.index];
    Agent fresh = Agent::from_class(premade.display_name, premade.agent_class, premade.loadout);
    fresh.expertise = premade.expertise;
    if (premade.model) fresh.model = premade.model;
    append_to_roster(state, workspace, std::move(fresh), services);
  }
  void operator()(const action::AddDefaultMember& a) {
    std::vector<Agent> team = roster::default_team();
    if (a.index >= team.size()) return;
    // A member already on the roster is not added twice under one id.
    const std::vector<Agent> current = roster::load_agents(workspace);
    const std::string& id = team[a.index].id;
    if (std::any_of(current.begin(), current.end(), [&](const Agent& x) { return x.id == id; })) return;
    append_to_roster(state, workspace, std::move(team[a.index]), services);
  }
  void operator()(const action::ResetTeam&) {
    const Status reset = roster::reset_team(workspace, roster_services(services));
    if (reset) {
      state.loaded.reset();
    } else {
      state.status = reset.error().message;
    }
  }
  void operator()(const action::AskDelete& a) {
    state.pending_delete = a.index < state.roster.size() ? std::optional(state.roster[a.index].id) : std::nullopt;
    if (state.editor_open) drop_running_picks(state);
    state.editor_open = false;
  }
  void operator()(const action::Delete& a) {
    std::vector<Agent> agents = roster::load_agents(workspace);
    std::erase_if(agents, [&](const Agent& x) { return x.id == a.id; });
    fail(state, roster::save_agents(workspace, agents, roster_services(services)));
    std::error_code ec;
    if (const auto icon = avatars::avatar_icon_path(workspace, a.id)) stdfs::remove(*icon, ec);
    for (std::string_view e : avatars::kExpressions) {
      if (const auto face = avatars::avatar_expression_path(workspace, a.id, e)) stdfs::remove(*face, ec);
    }
    state.portraits.erase(a.id);
    state.pending_delete.reset();
    state.loaded.reset();
  }
  void operator()(const action::CancelDelete&) { state.pending_delete.reset(); }
  void operator()(const action::OpenClassManager&) {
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
    const Status saved = roster::save_agent_classes(workspace, state.classes, roster_services(services));
    if (!saved) {
      state.status = saved.error().message;
      return;
    }
    state.loaded.reset();
    state.class_manager_open = false;
  }
  void operator()(const action::ResetClasses&) {
    const Status reset = roster::reset_agent_classes(workspace, roster_services(services));
    if (!reset) {
      state.status = reset.error().message;
      return;
    }
    state.loaded.reset();
    state.classes = roster::load_agent_classes(workspace);
    state.selected_class = 0;
  }
};

}  // namespace

void apply_roster_action(AgentsTabState& state, const RosterAction& action, const ui::Context& ctx,
                         const stdfs::path& workspace, const AgentsServices& services) {
  state.status.reset();
  std::visit(Applier{state, ctx, workspace, services}, action);
}

}  // namespace vessarin::agents_view
