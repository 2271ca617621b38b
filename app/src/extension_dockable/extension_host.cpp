/*
 * Runs the actions clicked in extension views and fetches the MCP data those views show, with the
 * slow calls made in posted jobs. An MCP click leaves a pending call and a refresh leaves queued
 * loads; poll starts them and reads the outcomes back through one-shot channels. One action call
 * and one data load run at a time, and a channel that is set marks its slot as busy. Load
 * outcomes, failures included, land in cache_ under the record's key unless the workspace was left
 * meanwhile. The jobs capture no pointer to the host, only shared state and their own data.
 */
#include "extension_dockable/extension_host.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "brain/base/confine.hpp"
#include "util/cancel.hpp"
#include "util/text.hpp"

namespace vessarin::app::extension_dockable {

namespace {

namespace ext = extensions;

constexpr std::string_view kCallEndedText = "MCP call ended without a result.";

// The sending end a worker holds: closing it when the worker is done (sent
// or not) lets the frame tell a worker that ended without a result.
template <class T>
struct HostSender {
  std::shared_ptr<Channel<T>> channel;
  explicit HostSender(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
  // Not copyable, because the end of a copy would close the channel while the worker still runs.
  // The jobs hold it through a shared_ptr, which lets the closure be copied as std::function
  // requires.
  HostSender(const HostSender&) = delete;
  HostSender& operator=(const HostSender&) = delete;
  ~HostSender() { channel->mark_closed(); }
};

// The outcome waiting on a one-shot channel: the value, or the end of the
// worker without one (closed and empty), or nothing yet. Closed is read
// before the value so a value sent right before the close is never missed.
template <class T>
struct HostReceipt {
  std::optional<T> value;
  bool ended = false;
};
template <class T>
HostReceipt<T> host_receive(Channel<T>& channel) {
  const bool closed = channel.is_closed();
  HostReceipt<T> out;
  out.value = channel.try_recv();
  // A closed channel that still holds a value reports the value, not an end, so callers test the
  // value first.
  out.ended = !out.value && closed;
  return out;
}

const ext::InstalledExtension* host_find_extension(const std::vector<ext::InstalledExtension>& list,
                                                   std::string_view id) {
  for (const auto& e : list) {
    if (e.manifest.id == id) return &e;
  }
  return nullptr;
}

const ext::ViewContribution* host_find_view(const ext::InstalledExtension& extension, std::string_view id) {
  for (const auto& v : extension.manifest.views) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// One record whose data the host fetches.
struct HostSource {
  ViewDataKey key;
  // Points into the extension's manifest, so a source is used up within the refresh that built it.
  // Null means a record without a binding, which is kept so that the refresh can report it.
  const ext::McpBinding* mcp = nullptr;
  ext::McpResultMap map;
  ext::ViewRefresh refresh = ext::ViewRefresh::Manual;
};

template <class Record>
void host_add_source(std::vector<HostSource>& out, const Record& record, ViewDataKey key) {
  // Records with any other source bring their own data and need no load.
  if (!ext::is_mcp_result_source(record.source)) return;
  out.push_back(HostSource{std::move(key), record.mcp ? &*record.mcp : nullptr, record.map, record.refresh});
}

// Lists, then cards, then tables: of the blocks when the view has any, else
// of its typed lists.
std::vector<HostSource> host_view_sources(const std::string& ext_id, const ext::ViewContribution& view) {
  std::vector<HostSource> out;
  // Blocks replace the typed lists entirely: a view with a single text block and three typed lists
  // yields no source. One pass per kind keeps the order the same in both cases.
  if (!view.blocks.empty()) {
    for (const auto& b : view.blocks) {
      if (const auto* l = std::get_if<ext::ViewList>(&b.kind)) {
        host_add_source(out, *l, ViewDataKey::list(ext_id, view.id, *l));
      }
    }
    for (const auto& b : view.blocks) {
      if (const auto* c = std::get_if<ext::ViewCard>(&b.kind)) {
        host_add_source(out, *c, ViewDataKey::card(ext_id, view.id, *c));
      }
    }
    for (const auto& b : view.blocks) {
      if (const auto* t = std::get_if<ext::ViewTable>(&b.kind)) {
        host_add_source(out, *t, ViewDataKey::table(ext_id, view.id, *t));
      }
    }
    return out;
  }
  for (const auto& l : view.lists) host_add_source(out, l, ViewDataKey::list(ext_id, view.id, l));
  for (const auto& c : view.cards) host_add_source(out, c, ViewDataKey::card(ext_id, view.id, c));
  for (const auto& t : view.tables) host_add_source(out, t, ViewDataKey::table(ext_id, view.id, t));
  return out;
}

// Trimmed and compared without case, so " Fixture " counts as the fixture too.
bool host_is_fixture(std::string_view server) { return text::equals_ignore_ascii_case(text::trim(server), "fixture"); }

ViewDataEntry host_error_entry(std::string text) {
  ViewDataEntry entry;
  entry.message = std::move(text);
  return entry;
}

Json host_arguments(const ext::JsonValue& arguments) {
  // Both a missing value and a JSON null become an empty object, so a tool gets an object when
  // nothing was given.
  if (!arguments || arguments->is_null()) return Json::object();
  return *arguments;
}

}  // namespace

// Counts the jobs on the pool so the host can wait for them when it goes.
struct ExtensionHost::Workers {
  std::mutex mu;
  std::condition_variable done;
  int running = 0;
  CancelFlag cancel;
};

ExtensionHost::ExtensionHost(std::shared_ptr<HostWindow> window)
    : window_(std::move(window)), workers_(std::make_shared<Workers>()) {}

ExtensionHost::~ExtensionHost() {
  // Cancelled before the wait, so calls that watch the flag can end early instead of holding up
  // the destructor for their full length.
  workers_->cancel.cancel();
  std::unique_lock lock(workers_->mu);
  workers_->done.wait(lock, [&] { return workers_->running == 0; });
}

void ExtensionHost::post_counted(std::function<void()> job) {
  {
    std::lock_guard lock(workers_->mu);
    // Counted before the job is posted; counting inside the job would let the destructor see zero
    // while one is still queued. The lock is released before the post because Done takes the same
    // mutex.
    ++workers_->running;
  }
  // Counted down when the job is gone, run or dropped unrun by the pool.
  struct Done {
    std::shared_ptr<Workers> workers;
    explicit Done(std::shared_ptr<Workers> w) : workers(std::move(w)) {}
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
    ~Done() {
      std::lock_guard lock(workers->mu);
      --workers->running;
      workers->done.notify_all();
    }
  };
  // Done sits behind a shared_ptr, so copies of the closure share one guard and the count falls
  // once, when the last copy is gone.
  window_->post([done = std::make_shared<Done>(workers_), job = std::move(job)] { job(); });
}

// ---- actions ----

void ExtensionHost::run_command(const HostScene& scene, const ext::ExtAction& action, std::string_view extension_id,
                                std::optional<std::string_view> view_id) {
  // An action whose filled value would have put shell syntax into a command
  // says so instead of running.
  if (auto refusal = ext::action_refusal(action)) {
    set_notice(*refusal);
    return;
  }
  const ext::InstalledExtension* extension = host_find_extension(scene.extensions, extension_id);
  const bool in_project = extension != nullptr && extension->in_project;
  // Dispatches on the action's type at compile time. The last branch takes whatever kind is not
  // named above it, so a new kind needs its own branch or it will refresh the view.
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, ext::ExtAction::OpenUrl>) {
          if (auto failed = window_->open_link(kind.url)) set_notice(*failed);
        } else if constexpr (std::is_same_v<K, ext::ExtAction::OpenPath>) {
          open_path(scene, kind.path);
        } else if constexpr (std::is_same_v<K, ext::ExtAction::ShowPanel>) {
          scene.selected.reset();
          window_->show_panel(kind.panel);
        } else if constexpr (std::is_same_v<K, ext::ExtAction::FocusMission>) {
          // The selected extension view is given up first, then the panel is shown and the item
          // selected in it.
          scene.selected.reset();
          window_->show_panel("missions");
          window_->commands().push(cmd::SelectBoardItem{kind.id});
        } else if constexpr (std::is_same_v<K, ext::ExtAction::RunCommand>) {
          // A command from an extension outside the project is refused with a notice, while a
          // blank one from a project extension is dropped silently.
          if (!in_project) {
            set_notice("Run command is only allowed from project extensions (.vessarin/extensions).");
            return;
          }
          const std::string_view command = text::trim(kind.command);
          if (command.empty()) return;
          // Only stored here; take_terminal_command hands it over. A second command before that
          // replaces the first.
          pending_terminal_command_ = std::string(command);
        } else if constexpr (std::is_same_v<K, ext::ExtAction::InvokeMcp>) {
          run_invoke_mcp(scene, kind, extension);
        } else {
          run_refresh_view(scene, extension_id, view_id);
        }
      },
      action.kind);
}

void ExtensionHost::open_path(const HostScene& scene, const std::string& path) {
  stdfs::path target(path);
  // With the workspace /w, "docs/a.md" becomes /w/docs/a.md and an absolute path stays as it is.
  // Without a workspace a relative path is passed on unchanged.
  if (!target.is_absolute() && scene.workspace) target = *scene.workspace / target;
  if (window_->opens_externally(target)) {
    if (auto failed = window_->open_with_system(target)) set_notice(*failed);
    return;
  }
  // The editor's slot: it focuses the file's tab or opens one, and the
  // centre shows the editor.
  window_->commands().push(cmd::OpenFile{target, std::nullopt, std::nullopt});
}

void ExtensionHost::run_invoke_mcp(const HostScene& scene, const ext::ExtAction::InvokeMcp& invoke,
                                   const ext::InstalledExtension* extension) {
  Json arguments = host_arguments(invoke.arguments);
  // The fixture answers every extension with what the click would send.
  if (host_is_fixture(invoke.server)) {
    set_notice("Row click filled " + invoke.server + "/" + invoke.tool + ": " +
               arguments.dump(-1, ' ', false, Json::error_handler_t::replace));
    return;
  }
  if (extension == nullptr || !extension->in_project) {
    set_notice("invoke-mcp is only allowed from project extensions (.vessarin/extensions).");
    return;
  }
  if (!scene.workspace) {
    set_notice("Open a workspace before calling MCP from an extension.");
    return;
  }
  auto tool_id = ext::mcp_tool_name(invoke.server, invoke.tool);
  if (!tool_id) {
    set_notice("invoke-mcp needs a server and tool name.");
    return;
  }
  // The first is set from the click until start_mcp_call, the second from there until the result
  // is applied, so together they cover the call's whole life. A second click is refused, not
  // queued.
  if (pending_mcp_call_ || mcp_call_result_) {
    set_notice("An extension MCP call is already running.");
    return;
  }
  pending_mcp_call_ = ExtensionMcpCall{*scene.workspace, std::move(*tool_id),
                                       std::make_shared<const Json>(std::move(arguments)),
                                       invoke.server + "/" + invoke.tool};
}

void ExtensionHost::run_refresh_view(const HostScene& scene, std::string_view extension_id,
                                     std::optional<std::string_view> view_id) {
  // The narrowest target wins: the view the action came from, else the selected view if it belongs
  // to this extension, else the views of the extension one after another.
  if (view_id) {
    refresh_extension_view(scene, extension_id, *view_id, true);
    return;
  }
  if (scene.selected && scene.selected->extension_id == extension_id) {
    const std::string selected_view = scene.selected->view_id;
    refresh_extension_view(scene, extension_id, selected_view, true);
    return;
  }
  const ext::InstalledExtension* extension = host_find_extension(scene.extensions, extension_id);
  if (extension == nullptr) return;
  for (const auto& view : extension->manifest.views) refresh_extension_view(scene, extension_id, view.id, true);
}

// ---- data loads ----

bool ExtensionHost::load_pending(const ViewDataKey& key) const {
  // A load leaves the queue when it starts, so the running one has to be checked apart from those
  // waiting.
  if (view_data_in_flight_ && *view_data_in_flight_ == key) return true;
  for (const auto& load : view_data_queue_) {
    if (load.key == key) return true;
  }
  return false;
}

// Queues loads and fetches nothing itself; spawn_extension_mcp_worker does that later. A record
// that cannot be loaded gets its error written to the cache at once.
void ExtensionHost::refresh_extension_view(const HostScene& scene, std::string_view extension_id,
                                           std::string_view view_id, bool force) {
  const ext::InstalledExtension* extension = host_find_extension(scene.extensions, extension_id);
  if (extension == nullptr) return;
  const ext::ViewContribution* view = host_find_view(*extension, view_id);
  if (view == nullptr) return;
  std::vector<HostSource> due;
  for (HostSource& source : host_view_sources(extension->manifest.id, *view)) {
    // An error entry counts as cached too, so a failing on-open record is not tried again in every
    // frame. Only a forced refresh replaces it, and manual records load only when forced.
    if (!force && (source.refresh != ext::ViewRefresh::OnOpen || cache_.contains(source.key))) continue;
    if (load_pending(source.key)) continue;
    // Two records of one kind, title and binding share one load.
    bool twin = false;
    // load_pending cannot see these twins, because nothing from this round is in the queue yet.
    for (const HostSource& d : due) twin = twin || d.key == source.key;
    if (!twin) due.push_back(std::move(source));
  }
  if (due.empty()) return;

  // Read only when a record bound to a server is due: the frame's pass
  // stays free of file access otherwise.
  std::optional<std::vector<tools::McpServerConfig>> servers;
  std::optional<std::string> servers_refused;
  auto load_servers = [&] {
    if (servers) return;
    // Set before the load, so a failure is remembered as an empty list and the file is read at
    // most once per refresh. The workspace is dereferenced next, so callers check it first.
    servers.emplace();
    auto loaded = window_->load_mcp_servers(*scene.workspace);
    if (loaded) {
      *servers = std::move(*loaded);
    } else if (loaded.error().kind == ErrorKind::PermissionDenied) {
      servers_refused = loaded.error().message;  // not accepted yet
    }  // any other failure reads as an empty list
  };
  // Form values are read when the load is queued, so edits made while it waits do not change its
  // arguments.
  const ext::PlaceholderValues placeholders =
      ext::collect_form_values(extension->manifest.id, view->id, *view, form_values_);

  for (HostSource& source : due) {
    auto fail = [&](std::string text) { cache_[source.key] = host_error_entry(std::move(text)); };
    if (source.mcp == nullptr) {
      fail("mcp.result needs a server and tool name.");
      continue;
    }
    const ext::McpBinding& binding = *source.mcp;
    // The fixture comes before the project and workspace checks, so any extension can use it. The
    // checks after it run from cheap to costly, and the server list is read last.
    if (host_is_fixture(binding.server)) {
      view_data_queue_.push_back(ViewDataLoad{source.key, source.map, ViewDataLoad::Fixture{extension->dir}});
      continue;
    }
    if (!extension->in_project) {
      fail("mcp.result is only allowed from project extensions (.vessarin/extensions).");
      continue;
    }
    if (!scene.workspace) {
      fail("Open a workspace before loading MCP results in an extension.");
      continue;
    }
    auto tool_id = ext::mcp_tool_name(binding.server, binding.tool);
    if (!tool_id) {
      fail("mcp.result needs a server and tool name.");
      continue;
    }
    load_servers();
    // A refusal is reported for each source that gets this far, in place of the misleading message
    // that the server is not in mcp.json.
    if (servers_refused) {
      fail(*servers_refused);
      continue;
    }
    const std::string server(text::trim(binding.server));
    const tools::McpServerConfig* config = nullptr;
    for (const auto& s : *servers) {
      // Names must match exactly after trimming. The loop does not stop at a match, so the last of
      // two servers with one name is used.
      if (s.name == server) config = &s;
    }
    if (config == nullptr) {
      fail("MCP server '" + server + "' is not in mcp.json.");
      continue;
    }
    if (!config->enabled) {
      fail("MCP server '" + server + "' is disabled.");
      continue;
    }
    Json arguments = ext::fill_json_placeholders(host_arguments(binding.arguments), placeholders);
    // Queued only once the checks above have passed; the arguments are already filled in, so the
    // worker needs neither the form nor the manifest.
    view_data_queue_.push_back(ViewDataLoad{
        source.key, source.map,
        ViewDataLoad::Mcp{*scene.workspace, std::move(*tool_id), std::make_shared<const Json>(std::move(arguments))}});
  }
}

// Runs in the worker, so it works from its parameters alone and touches no member of the host.
Result<std::string> ExtensionHost::run_view_data_load(const ViewDataLoad& load, HostWindow& window,
                                                      const CancelFlag& cancel) {
  if (const auto* fixture = std::get_if<ViewDataLoad::Fixture>(&load.fetch)) {
    // Read with the extension's folder as the root: a cloned project's
    // fixture.json may be a link to anything on the machine.
    const stdfs::path file = fixture->folder / kFixtureFile;
    auto bytes = brain::read_inside(fixture->folder, fixture->folder, kFixtureFile);
    if (bytes) return bytes;
    const Error& error = bytes.error();
    if (error.kind == ErrorKind::NotFound) {
      return Error(ErrorKind::NotFound, file.string() + " is missing from the extension folder.");
    }
    // Recognised by the wording of the reader's message, so a change to that text has to be made
    // here as well.
    if (error.kind == ErrorKind::InvalidInput && error.message.find("lies outside") != std::string::npos) {
      return Error(ErrorKind::PermissionDenied, file.string() + ": leaves the extension folder");
    }
    const std::string prefix = file.string() + ": ";
    // Keeps the path from appearing twice when the message already starts with it.
    if (error.message.starts_with(prefix)) return error;
    return Error(error.kind, prefix + error.message);
  }
  const auto& mcp = std::get<ViewDataLoad::Mcp>(load.fetch);
  return window.call_tool(mcp.workspace, mcp.tool_id, *mcp.arguments, cancel);
}

void ExtensionHost::spawn_extension_mcp_worker() {
  // The channel stays set until apply_view_data_result clears it, which is what limits loads to
  // one at a time.
  if (view_data_result_ || view_data_queue_.empty()) return;
  ViewDataLoad load = std::move(view_data_queue_.front());
  view_data_queue_.pop_front();
  // Kept outside the job, so that a worker ending without a result can still be matched to its
  // cache entry.
  view_data_in_flight_ = load.key;
  view_data_stale_ = false;
  view_data_result_ = std::make_shared<Channel<ViewDataOutcome>>();
  post_counted([sender = std::make_shared<HostSender<ViewDataOutcome>>(view_data_result_), load = std::move(load),
                window = window_, cancel = workers_->cancel] {
    Result<std::string> result = run_view_data_load(load, *window, cancel);
    (void)sender->channel->send(ViewDataOutcome{load.key, load.map, std::move(result)});
    window->repaint();
  });
}

ViewDataEntry ExtensionHost::entry_from_result(const Result<std::string>& result, const ext::McpResultMap& map) {
  if (!result) return host_error_entry(result.error().message);
  const std::string_view trimmed = text::trim(*result);
  // An empty answer gets its own message instead of the parser's complaint about missing input.
  if (trimmed.empty()) return host_error_entry("MCP result is empty");
  // The parser's own message names what it met where.
  auto parse = [](std::string_view text, Json& out) -> std::optional<std::string> {
    try {
      out = Json::parse(text);
    } catch (const Json::exception& e) {
      return "MCP result is not JSON (" + std::string(e.what()) + ")";
    }
    return std::nullopt;
  };
  Json value;
  if (auto failed = parse(trimmed, value)) return host_error_entry(std::move(*failed));
  // A JSON string holding JSON is read once more.
  if (value.is_string()) {
    // A copy is needed, since parsing overwrites the value it comes from. A result of "[1,2]" in
    // quotes is first a string and then an array; a string found inside that is not opened again
    // but goes to the mapping as it is.
    const std::string inner = value.get<std::string>();
    if (auto failed = parse(inner, value)) return host_error_entry(std::move(*failed));
  }
  auto items = ext::map_mcp_result_items(value, map);
  if (!items) return host_error_entry(items.error().message);
  ViewDataEntry entry;
  entry.items = std::move(*items);
  return entry;
}

std::string ExtensionHost::notice_from_result(const Result<std::string>& result) {
  if (!result) return result.error().message;
  const std::string_view trimmed = text::trim(*result);
  // Counted in characters, not bytes, so the cut does not split a UTF-8 sequence. A shortened text
  // ends up one character over the limit because of the ellipsis; errors are returned whole.
  if (text::char_count(trimmed) <= kNoticeChars) return std::string(trimmed);
  return std::string(text::take_chars(trimmed, kNoticeChars)) + "\u2026";
}

// ---- the frame's steps ----

std::optional<std::string> ExtensionHost::take_terminal_command() {
  std::optional<std::string> out = std::move(pending_terminal_command_);
  // Moving from an optional leaves it engaged, so without the reset the next call would hand out a
  // moved-from string as a command.
  pending_terminal_command_.reset();
  return out;
}

void ExtensionHost::start_mcp_call() {
  if (!pending_mcp_call_) return;
  ExtensionMcpCall call = std::move(*pending_mcp_call_);
  pending_mcp_call_.reset();
  // Set in the same step that clears the pending call, so run_invoke_mcp never sees a gap between
  // the two, and before the job is posted, which needs the channel.
  mcp_call_result_ = std::make_shared<Channel<Result<std::string>>>();
  set_notice("Calling " + call.label + "\u2026");
  post_counted([sender = std::make_shared<HostSender<Result<std::string>>>(mcp_call_result_), call = std::move(call),
                window = window_, cancel = workers_->cancel] {
    (void)sender->channel->send(window->call_tool(call.workspace, call.tool_id, *call.arguments, cancel));
    window->repaint();
  });
}

void ExtensionHost::apply_mcp_call_result() {
  if (!mcp_call_result_) return;
  HostReceipt<Result<std::string>> got = host_receive(*mcp_call_result_);
  // Neither a value nor an end means the call is still running, so the channel is kept for the
  // next poll.
  if (!got.value && !got.ended) return;
  // Frees the slot for the next click, whether the call succeeded or not.
  mcp_call_result_.reset();
  set_notice(got.value ? notice_from_result(*got.value) : std::string(kCallEndedText));
}

void ExtensionHost::apply_view_data_result() {
  if (!view_data_result_) return;
  HostReceipt<ViewDataOutcome> got = host_receive(*view_data_result_);
  if (!got.value && !got.ended) return;
  // The load's state is taken out and cleared before the stale check, so a dropped result frees
  // the slot as well and the next load can start.
  const bool stale = view_data_stale_;
  std::optional<ViewDataKey> key = std::move(view_data_in_flight_);
  view_data_result_.reset();
  view_data_in_flight_.reset();
  view_data_stale_ = false;
  if (stale) return;  // fetched for a workspace left since
  // The outcome carries its own key; the one kept by the host is needed only when the worker ended
  // without sending.
  if (got.value) {
    cache_[got.value->key] = entry_from_result(got.value->result, got.value->map);
  } else if (key) {
    cache_[*key] = host_error_entry(std::string(kCallEndedText));
  }
}

// Applying comes before spawning, so the slot freed by a finished load is filled in the same poll.
// In the other order each queued load would wait one poll longer.
void ExtensionHost::poll() {
  start_mcp_call();
  apply_mcp_call_result();
  apply_view_data_result();
  spawn_extension_mcp_worker();
}

void ExtensionHost::forget_workspace_data() {
  cache_.clear();
  form_values_.clear();
  view_data_queue_.clear();
  // The running load is not stopped here. Its channel stays set and the mark makes
  // apply_view_data_result discard the outcome, which would otherwise put the old workspace's data
  // into the cleared cache.
  if (view_data_result_) view_data_stale_ = true;
}

}  // namespace vessarin::app::extension_dockable
