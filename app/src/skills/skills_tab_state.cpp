// The skills tab's state: the stamp check and load, the MCP monitor, the
// add-capability jobs and their answers, and the pure rules the views share
// (byte sizes, escaping, the query, the rows of a section, the selection).
#include <algorithm>
#include <cstdio>
#include <utility>

#include "skills/skills_tab.hpp"
#include "util/text.hpp"

namespace vessarin::app::skills_tab {

// The two counts are the tab's values from when the check began. In poll a different generation
// drops the answer, while a different reload count still lets it in but marks it as stale.
struct SkillsTab::LoadReply {
  std::uint64_t generation = 0;
  std::uint64_t reloads = 0;  // the tab's reload count when the check began
  std::shared_ptr<const CapabilityStamps> stamps;  // null: nothing moved
  std::optional<LoadedCapabilities> loaded;
};

struct SkillsTab::MonitorReply {
  std::uint64_t generation = 0;
  McpMonitorReport report;
};

// Carries no generation, unlike the load and action replies: the answer is taken whichever
// workspace is shown by then, because busy_ comes down only when a preview or add answer arrives.
struct SkillsTab::AddReply {
  Result<std::string> outcome;
  AddKind kind = AddKind::Skill;
};

struct SkillsTab::PreviewReply {
  Result<brain::SkillSourcePreview> preview;
};

struct SkillsTab::ActionReply {
  std::uint64_t generation = 0;
  std::optional<CapabilityId> id;  // none: the acceptance
  Result<std::string> outcome;
};

// Division drops the remainder: 1023 gives "1023 B", 1536 gives "1 KB", 1048575 gives "1023 KB"
// and 1048576 gives "1 MB".
std::string format_byte_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes < kKiB) return std::to_string(bytes) + " B";
  if (bytes < kMiB) return std::to_string(bytes / kKiB) + " KB";
  return std::to_string(bytes / kMiB) + " MB";
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed. Without the cast the bytes of a UTF-8 sequence, 0x80 and up, could
    // turn negative, pass the test below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Backslash, x, two hex digits and the terminating null: a tab becomes \x09.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string capability_query(std::string_view filter) { return text::to_lower_ascii(text::trim(filter)); }

std::optional<CapabilityId> select_after_list(const std::optional<CapabilityId>& selected,
                                              const ListOutcome& outcome) {
  if (outcome.clicked) return outcome.clicked;
  if (outcome.keep) return selected;
  return outcome.fallback;
}

std::vector<ListedRow> envelope_rows(std::string_view sandbox_mode, std::string_view permission_mode,
                                     const std::vector<std::string>& grant_dirs) {
  std::vector<ListedRow> rows;
  rows.push_back({{Section::Envelope, "Sandbox mode"}, "Sandbox mode", std::string(sandbox_mode)});
  rows.push_back({{Section::Envelope, "Permission mode"}, "Permission mode", std::string(permission_mode)});
  for (const std::string& dir : grant_dirs) {
    // Grant rows share one title, so the folder goes into the id to tell them apart for the
    // selection: /srv/data gets the id "Grant /srv/data".
    rows.push_back({{Section::Envelope, "Grant " + dir}, "Sandbox grant", dir});
  }
  return rows;
}

namespace {

// The id's name is searched too, so a skill is found by its slug even where the title and
// description don't contain it.
bool row_matches(const ListedRow& row, std::string_view query) {
  return query.empty() || text::contains_ignore_ascii_case(row.title, query) ||
         text::contains_ignore_ascii_case(row.detail, query) ||
         text::contains_ignore_ascii_case(row.id.name, query);
}

// The filter searches this text as well, so a server can be found by its URL, command or
// arguments. Command "node" with arguments "a.js" and "-v" gives "stdio · node a.js -v".
std::string server_detail(const tools::McpServerConfig& server) {
  if (server.transport == tools::McpTransport::Http) return "http · " + server.url.value_or("");
  std::string detail = "stdio · " + server.command.value_or("");
  for (const std::string& arg : server.args) detail += " " + arg;
  return detail;
}

}  // namespace

// jobs_ is built from the member because the parameter has been moved from by then; this relies on
// services_ being declared before jobs_. The channels are shared pointers so that each job can
// hold its own reference.
SkillsTab::SkillsTab(std::shared_ptr<SkillsTabServices> services)
    : services_(std::move(services)),
      jobs_(services_),
      loads_(std::make_shared<Channel<LoadReply>>()),
      monitors_(std::make_shared<Channel<MonitorReply>>()),
      adds_(std::make_shared<Channel<AddReply>>()),
      previews_(std::make_shared<Channel<PreviewReply>>()),
      actions_(std::make_shared<Channel<ActionReply>>()) {}

// The flags are raised before the wait, so that a preview, an install or a sign-in is told to stop
// first; the other way round, the wait could last as long as they do.
SkillsTab::~SkillsTab() {
  stop_.cancel();
  // A sign-in waiting for the browser would hold the window's close.
  for (const auto& entry : connect_cancels_) entry.second.cancel();
  jobs_.wait();
}

void SkillsTab::post(std::function<void()> job) { jobs_.post(std::move(job)); }

// Without stamps the next check has nothing to compare with and loads whatever it finds; without a
// check time it needn't wait out the second. The raised count marks a check that is already out as
// stale. That check still has to answer before another starts.
void SkillsTab::reload() {
  ++reloads_;
  stamps_.reset();
  checked_at_.reset();
}

// The job gets copies of what it needs and answers over the channel, so it touches no field of the
// tab off the UI thread.
void SkillsTab::start_check(const stdfs::path& workspace) {
  checking_ = true;
  post([services = services_, channel = loads_, workspace, last = stamps_, generation = generation_,
        reloads = reloads_] {
    // The stamps are read before the load. A file that changes in between is then recorded with
    // its older stamp, and the next check sees the difference and loads again.
    auto now = std::make_shared<CapabilityStamps>(services->stamps(workspace));
    LoadReply reply;
    reply.generation = generation;
    reply.reloads = reloads;
    if (!last || *last != *now) {
      reply.loaded = services->load(workspace, *now);
      reply.stamps = std::move(now);
    }
    // Sent even when nothing moved: poll lowers checking_ on receiving the answer, and without one
    // no further check would start for this workspace.
    channel->send(std::move(reply));
  });
}

void SkillsTab::ensure_loaded(const stdfs::path& workspace, double now) {
  poll();
  if (workspace_ != workspace) {
    // Another project's capabilities never show here, not even for a frame.
    workspace_ = workspace;
    // Answers to checks and row actions begun for the former workspace carry the old number and
    // are dropped in poll. That is why checking_ can be lowered below while such a check is still
    // out.
    ++generation_;
    loaded_ = {};
    mcp_servers.clear();
    mcp_running.clear();
    mcp_busy.clear();
    mcp_figures.clear();
    row_actions_.clear();
    // The flags are raised before the map is emptied, since afterwards cancel_connect could no
    // longer reach these sign-ins.
    for (const auto& entry : connect_cancels_) entry.second.cancel();
    connect_cancels_.clear();
    acceptance_ = {};
    selected.reset();
    stamps_.reset();
    have_load_ = false;
    checking_ = false;
    checked_at_.reset();
    monitored_at_.reset();
  }
  if (checking_) return;
  // After a check at 10.0, a call at 10.4 returns here and a call at 11.0 starts the next one.
  if (checked_at_ && now - *checked_at_ < kStampCheckSeconds) return;
  checked_at_ = now;
  start_check(workspace);
}

void SkillsTab::refresh_mcp_monitor(double now) {
  if (!workspace_ || !have_load_ || monitoring_) return;
  if (monitored_at_ && now - *monitored_at_ < kMonitorSeconds) return;
  monitored_at_ = now;
  // With no servers there is nothing to ask, so the figures are emptied here and no job is posted.
  if (loaded_.servers.empty()) {
    mcp_running.clear();
    mcp_busy.clear();
    mcp_figures.clear();
    return;
  }
  monitoring_ = true;
  post([services = services_, channel = monitors_, workspace = *workspace_, servers = loaded_.servers,
        generation = generation_] {
    channel->send(MonitorReply{generation, services->monitor(workspace, servers)});
  });
}

void SkillsTab::poll() {
  while (auto reply = loads_->try_recv()) {
    if (reply->generation != generation_) continue;
    // Lowered before the test for a load, because an answer saying that nothing moved also ends
    // the check.
    checking_ = false;
    if (!reply->loaded) continue;
    const bool stale = reply->reloads != reloads_;
    // A list this tab writes is saved first and accepted after: a load that
    // read it in between (one under way with a write, or begun before the
    // last reload) would ask about it for a moment. The question waits for
    // the load that follows the write.
    const bool mid_write = !loaded_.pending_acceptance && reply->loaded->pending_acceptance &&
                           (stale || mcp_list_writing());
    // Taken out before loaded_ is overwritten. A load of an unaccepted list has no token entries,
    // so when its question is held back the former entries are put back; otherwise the sign-in
    // line and the Connect button would vanish until the next load.
    std::map<std::string, bool> token_stored = std::move(loaded_.token_stored);
    loaded_ = std::move(*reply->loaded);
    if (mid_write) {
      loaded_.pending_acceptance.reset();
      loaded_.token_stored = std::move(token_stored);
    }
    // A load begun before a reload may predate what the reload is for: the
    // next check loads again.
    stamps_ = stale || mid_write ? nullptr : std::move(reply->stamps);
    // The new list must be in place before the erasing below, as server() looks names up in
    // loaded_.
    mcp_servers = loaded_.servers;
    have_load_ = true;
    ++loads_done_;
    // A server that left the list leaves the monitor's figures too.
    std::erase_if(mcp_figures, [&](const auto& entry) { return server(entry.first) == nullptr; });
    std::erase_if(mcp_running, [&](const auto& entry) { return server(entry.first) == nullptr; });
  }
  while (auto reply = monitors_->try_recv()) {
    if (reply->generation != generation_) continue;
    monitoring_ = false;
    // The report replaces the maps whole, so a server it doesn't name keeps no old state.
    mcp_running.clear();
    mcp_busy.clear();
    mcp_figures.clear();
    for (const auto& [name, state] : reply->report) {
      mcp_running[name] = state.running;
      mcp_busy[name] = state.busy;
      // A server that is stopped, or whose memory is unknown, gets no entry, which keeps it
      // distinct from one holding 0 bytes.
      if (state.running && state.resident_bytes) mcp_figures[name] = *state.resident_bytes;
    }
    ++monitors_done_;
  }
  while (auto reply = actions_->try_recv()) {
    if (reply->generation != generation_) continue;
    // The entry is there already: start_action made it, and a workspace change, which clears the
    // rows, also moves the generation and so drops the answer above.
    RowAction& action = reply->id ? row_actions_[{reply->id->section, reply->id->name}] : acceptance_;
    action.running = false;
    action.failed = !reply->outcome;
    action.text = reply->outcome ? *reply->outcome : reply->outcome.error().message;
    // A row runs one action at a time, so a flag found here belongs to the sign-in that just
    // ended. Erasing it turns connecting() false and brings the Connect button back.
    if (reply->id && reply->id->section == Section::Mcp) connect_cancels_.erase(reply->id->name);
    // What the action changed shows after the next check, even when no
    // stamp moved (an acceptance, a keyring entry, a dropped connection).
    reload();
  }
  while (auto reply = previews_->try_recv()) {
    busy_ = false;
    if (!reply->preview) {
      add_dialog_text = reply->preview.error().message;
      add_dialog_failed = true;
      continue;
    }
    form.preview = std::move(*reply->preview);
    add_dialog_text.reset();
    add_dialog_failed = false;
  }
  while (auto reply = adds_->try_recv()) {
    busy_ = false;
    if (!reply->outcome) {
      add_dialog_text = reply->outcome.error().message;
      add_dialog_failed = true;
      // A failed add leaves the form as it is, so the operator can correct it and try again.
      continue;
    }
    add_dialog_text = *reply->outcome;
    add_dialog_failed = false;
    // A secret's value leaves the window's memory as soon as it is stored.
    form.secret_value.assign(form.secret_value.size(), '\0');
    form.secret_value.clear();
    form.preview.reset();
    // What was added shows after the next check, even when no stamp moved
    // (a secret in the keyring, a file written within the stamp's grain).
    reload();
  }
}

// The form and busy_ are left alone: an addition still running carries on, and its answer appears
// in the reopened dialog.
void SkillsTab::open_dialog() {
  add_dialog_open = true;
  add_dialog_text.reset();
  add_dialog_failed = false;
}

// Shares busy_ with start_add, so a preview and an addition don't run at the same time. The source
// is copied here, on the UI thread, and later typing doesn't reach the job.
void SkillsTab::start_preview() {
  if (busy_) return;
  busy_ = true;
  post([services = services_, channel = previews_, source = std::string(text::trim(form.source)), stop = stop_] {
    channel->send(PreviewReply{services->preview_skill(source, stop)});
  });
}

// Turns the form into a piece of work that owns copies of its values, then posts it. What is typed
// while the job runs doesn't change what is added.
void SkillsTab::start_add(const stdfs::path& workspace) {
  if (busy_) return;
  const AddKind kind = form.kind;
  std::function<Result<std::string>(SkillsTabServices&)> work;
  if (kind == AddKind::Skill && !form.skill_from_source) {
    // The slug, title and description are trimmed; the body goes through as typed, since its white
    // space may matter.
    brain::NewSkill skill{std::string(text::trim(form.slug)), std::string(text::trim(form.title)),
                          std::string(text::trim(form.description)), form.body};
    work = [workspace, skill](SkillsTabServices& s) -> Result<std::string> {
      auto slug = s.create_skill(workspace, skill);
      if (!slug) return slug.error();
      return "Created skill " + *slug + ".";
    };
  } else if (kind == AddKind::Skill) {
    work = [workspace, source = std::string(text::trim(form.source)), stop = stop_](
               SkillsTabServices& s) -> Result<std::string> {
      auto slugs = s.install_skill(workspace, source, stop);
      if (!slugs) return slugs.error();
      return "Installed " + text::join(*slugs, ", ") + ".";
    };
  } else if (kind == AddKind::McpServer) {
    tools::McpServerConfig server;
    server.name = std::string(text::trim(form.server_name));
    if (form.server_http) {
      server.transport = tools::McpTransport::Http;
      server.url = std::string(text::trim(form.url));
    } else {
      std::vector<std::string> words;
      std::string word;
      for (const char c : form.command + " " + form.arguments) {
        if (text::is_ascii_white_space(c)) {
          if (!word.empty()) words.push_back(std::exchange(word, {}));
        } else {
          word += c;
        }
      }
      if (!words.empty()) {
        server.command = words.front();
        server.args.assign(words.begin() + 1, words.end());
      }
    }
    work = [workspace, server](SkillsTabServices& s) { return s.add_mcp_server(workspace, server); };
  } else {
    const std::string name(text::trim(form.secret_name));
    // Checked here so that an oversized name never reaches the keyring.
    if (name.size() > kSecretNameMax) {
      add_dialog_text = "Secret name is too long (at most " + std::to_string(kSecretNameMax) + " bytes).";
      add_dialog_failed = true;
      // Leaves before busy_ is raised, so the dialog stays usable. The limit counts bytes, not
      // characters: 64 pass, 65 stop here.
      return;
    }
    // The name is trimmed but the value isn't, as white space at its ends may be part of the
    // secret. The line returned names the secret and leaves its value out.
    work = [name, value = form.secret_value](SkillsTabServices& s) -> Result<std::string> {
      if (Status stored = s.set_secret(name, value); !stored) return stored.error();
      return "Stored secret " + name + ".";
    };
  }
  // Raised only after the last early return, because from here on just the job's answer lowers it.
  busy_ = true;
  add_dialog_text.reset();
  post([services = services_, channel = adds_, kind, work = std::move(work)] {
    channel->send(AddReply{work(*services), kind});
  });
}

void SkillsTab::start_action(std::optional<CapabilityId> id, ActionWork work) {
  if (!workspace_) return;
  // The entry is looked up before `id` is moved into the job below. A row seen for the first time
  // gets a fresh entry that isn't running.
  RowAction& action = id ? row_actions_[{id->section, id->name}] : acceptance_;
  if (action.running) return;
  // Clears the previous outcome as it marks the row running, so an old error doesn't stand beside
  // the new attempt.
  action = RowAction{true, std::nullopt, false};
  post([services = services_, channel = actions_, workspace = *workspace_, generation = generation_,
        id = std::move(id), work = std::move(work)] {
    channel->send(ActionReply{generation, id, work(*services, workspace)});
  });
}

void SkillsTab::start_accept() {
  if (!loaded_.pending_acceptance) return;
  // The hash is copied from the question now held, so a load that arrives before the job runs
  // can't change which list is being accepted.
  start_action(std::nullopt, [hash = loaded_.pending_acceptance->content_hash](SkillsTabServices& s,
                                                                               const stdfs::path& workspace) {
    return s.accept_servers(workspace, hash);
  });
}

// loaded_ isn't changed here: the row's box shows the former state until the load that follows the
// action.
void SkillsTab::start_switch(const std::string& server, bool on) {
  start_action(CapabilityId{Section::Mcp, server}, [server, on](SkillsTabServices& s, const stdfs::path& workspace) {
    return s.switch_server(workspace, server, on);
  });
}

void SkillsTab::start_reconnect(const std::string& server) {
  start_action(CapabilityId{Section::Mcp, server}, [server](SkillsTabServices& s, const stdfs::path& workspace) {
    return s.reconnect_server(workspace, server);
  });
}

void SkillsTab::start_sign_out(const std::string& server) {
  start_action(CapabilityId{Section::Mcp, server}, [server](SkillsTabServices& s, const stdfs::path& workspace) {
    return s.sign_out_server(workspace, server);
  });
}

void SkillsTab::start_connect(const std::string& server) {
  if (!workspace_) return;
  const CapabilityId id{Section::Mcp, server};
  // Repeats the refusals of start_action because the flag is stored before that call. Otherwise a
  // second click would replace the running sign-in's flag, and Cancel would no longer reach the
  // job that is waiting.
  if (const RowAction* action = row_action(id); action && action->running) return;
  // A new flag for each attempt: one raised by an earlier Cancel would tell the new sign-in to
  // stop at once.
  const CancelFlag cancel;
  connect_cancels_[server] = cancel;
  start_action(id, [server, cancel](SkillsTabServices& s, const stdfs::path& workspace) {
    return s.connect_server(workspace, server, cancel);
  });
}

// Raises the flag and leaves the entry, so connecting() stays true until the job answers. Without
// a running sign-in there is no entry and nothing happens.
void SkillsTab::cancel_connect(const std::string& server) {
  if (const auto it = connect_cancels_.find(server); it != connect_cancels_.end()) it->second.cancel();
}

bool SkillsTab::connecting(std::string_view server) const {
  return connect_cancels_.find(server) != connect_cancels_.end();
}

// The workspace is ignored because secrets aren't removed per project, though start_action still
// needs one to be set.
void SkillsTab::start_remove_secret(const std::string& name) {
  start_action(CapabilityId{Section::Secrets, name},
               [name](SkillsTabServices& s, const stdfs::path&) { return s.remove_secret(name); });
}

// Counts any running action of a server's row, reconnecting and signing in included, so poll holds
// a new question back during those too.
bool SkillsTab::mcp_list_writing() const {
  if (acceptance_.running) return true;
  return std::any_of(row_actions_.begin(), row_actions_.end(),
                     [](const auto& entry) { return entry.first.first == Section::Mcp && entry.second.running; });
}

// Null when the row had no action in this workspace. Entries of a std::map stay in place when
// others are added, so the pointer holds until a workspace change clears the map.
const RowAction* SkillsTab::row_action(const CapabilityId& id) const {
  const auto it = row_actions_.find({id.section, id.name});
  return it == row_actions_.end() ? nullptr : &it->second;
}

// Counts the whole section, whatever the filter says.
std::size_t SkillsTab::count(Section section) const {
  switch (section) {
    case Section::Skills:
      return loaded_.skills.size();
    case Section::Mcp:
      return loaded_.servers.size();
    case Section::Secrets:
      return loaded_.secrets.size();
    case Section::Envelope:
      // The 2 stands for the sandbox and permission rows of envelope_rows, and the two places must
      // agree: three granted folders make 5.
      return 2 + sandbox_grant_dirs.size();
  }
  return 0;
}

// Builds the rows afresh as copies, so a caller may keep them across a later load. The filter
// drops rows without changing their order.
std::vector<ListedRow> SkillsTab::rows(Section section, std::string_view query) const {
  std::vector<ListedRow> all;
  switch (section) {
    case Section::Skills:
      all.reserve(loaded_.skills.size());
      for (const brain::InstalledSkill& skill : loaded_.skills) {
        all.push_back({{Section::Skills, skill.slug}, skill.name, skill.description});
      }
      break;
    case Section::Mcp:
      for (const tools::McpServerConfig& s : loaded_.servers) {
        all.push_back({{Section::Mcp, s.name}, s.name, server_detail(s)});
      }
      break;
    case Section::Secrets:
      for (const std::string& name : loaded_.secrets) all.push_back({{Section::Secrets, name}, name, {}});
      break;
    case Section::Envelope:
      // These come from the tab's public fields, not from a load, so they can be listed before the
      // first load is in.
      all = envelope_rows(sandbox_mode_name, permission_mode_label, sandbox_grant_dirs);
      break;
  }
  if (query.empty()) return all;
  std::vector<ListedRow> kept;
  for (ListedRow& row : all) {
    if (row_matches(row, query)) kept.push_back(std::move(row));
  }
  return kept;
}

// Points into loaded_, so it is valid only until a load or a workspace change replaces that; look
// it up again after poll. Null when the skill has no statistics.
const brain::SkillStat* SkillsTab::stat_of(std::string_view slug) const {
  const auto it = std::find_if(loaded_.stats.begin(), loaded_.stats.end(),
                               [&](const brain::SkillStat& s) { return s.slug == slug; });
  return it == loaded_.stats.end() ? nullptr : &*it;
}

// The name must match exactly, case included, and the first match wins. The pointer has the same
// short life as stat_of's.
const tools::McpServerConfig* SkillsTab::server(std::string_view name) const {
  const auto it = std::find_if(loaded_.servers.begin(), loaded_.servers.end(),
                               [&](const tools::McpServerConfig& s) { return s.name == name; });
  return it == loaded_.servers.end() ? nullptr : &*it;
}

}  // namespace vessarin::app::skills_tab
