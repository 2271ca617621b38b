// File-backed stand-ins for the services the skill, extension, MCP server and
// automation tools reach through seams (the skills store, the extension
// host, the MCP client, the automations file), for the tests of those tools.
// Each keeps its state in real files of the test's workspace, so a test can
// check that a refused or failed call left them byte for byte unchanged.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "brain/base/automation_store.hpp"
#include "brain/base/automations.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"
#include "tools/base/extension_services.hpp"
#include "tools/base/mcp_services.hpp"
#include "tools/base/tool_names.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::testing {

namespace fake_detail {

// Backs the skill, extension, MCP and automation seams with files under a workspace or user
// folder, plus answers a test scripts in memory. A test sets up a fake, passes the object from
// services() or fill() to the tool under test, then inspects the files or the recorded state. The
// skill and MCP fakes share one State with the service objects they hand out, so answers changed
// later reach services already handed out. Lookups read the disk again on each call, so files a
// test edits by hand count too.
inline Status write_text(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  // The error code is dropped here: the caller sees just the status of the write that follows.
  std::filesystem::create_directories(path.parent_path(), ec);
  return fs::write_file_atomic(path, text);
}

// Binary mode keeps line endings as they are, so texts can be compared byte for byte. A file that
// cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fake_detail

// The automations file .vessarin/brain/automations.json through the engine's
// own store; a file that does not parse is moved aside.
class FakeAutomationsFile {
 public:
  // Keeps the address of the clock, so the clock must outlive every later call of fill(); do not
  // pass a temporary.
  explicit FakeAutomationsFile(const Clock& clock) : clock_(&clock) {}

  static std::filesystem::path path_of(const std::filesystem::path& workspace) {
    return brain::automations_path(workspace);
  }

  // `s` with the workspace's automations file as its automation store.
  void fill(brain::MaintenanceServices& s) const { s.automations = std::make_shared<brain::FileAutomationStore>(*clock_); }

 private:
  const Clock* clock_;
};

// The skills folder .vessarin/skills/<slug>/SKILL.md and the sources a
// preview or install can fetch (by their source text).
class FakeSkillStore {
 public:
  // What one source text leads to. A preview hands back `preview` unchanged, while an install
  // writes `file` into the folder named by preview.slug.
  struct Source {
    brain::SkillSourcePreview preview;
    std::string file;  // the SKILL.md an install writes
  };
  // Owned jointly by the fake and its service objects, so it stays alive as long as one of them
  // does.
  struct State {
    // The services hold this while they touch the fields below. state() and add_source() do not
    // take it, so script the sources before other threads use the services.
    std::mutex mu;
    // Keyed by the exact source text; no form of the text is normalised before the lookup.
    std::map<std::string, Source> sources;
    // Kept in call order with repeats, so two uses of one skill give two entries.
    std::vector<std::string> uses;  // slugs recorded as used
    // Counts sync_skill_stats calls; a plain load_skill_stats leaves it alone.
    std::size_t syncs = 0;
  };

  FakeSkillStore() : state_(std::make_shared<State>()) {}
  State& state() { return *state_; }

  // Builds the path without creating the folder. Static, so that the nested Impl can use it
  // without a fake at hand.
  static std::filesystem::path skills_dir(const std::filesystem::path& workspace) {
    return workspace / ".vessarin" / "skills";
  }

  // Adding the same source again replaces the earlier entry. The preview's excerpt is the first 40
  // bytes of the body: a 100-byte body is cut to 40, a 12-byte body is kept whole. Name and
  // description go into the header unquoted, so keep both to one line.
  void add_source(const std::string& source, const std::string& slug, const std::string& description,
                  const std::string& body) {
    state_->sources[source] =
        Source{{slug, slug, description, body.substr(0, 40), "git"},
               "---\nname: " + slug + "\ndescription: " + description + "\n---\n" + body};
  }

  // Every skill service over this fake's folders and sources.
  brain::ProgressionServices services() const {
    // One Impl fills all four service slots, so they share its ownership and its State and stay
    // usable after the fake is gone. A further call makes another Impl over the same State.
    auto impl = std::make_shared<Impl>(state_);
    return brain::ProgressionServices{impl, impl, impl, impl};
  }

 private:
  // Plays all four skill roles at once. The shared State is its one data member; the installed
  // skills themselves exist only as folders on disk.
  struct Impl final : brain::SkillsStore, brain::SkillStats, brain::SkillLibrary, brain::SkillInstaller {
    // In the initializer the outer `st` is the member and the inner one the parameter.
    explicit Impl(std::shared_ptr<State> st) : st(std::move(st)) {}
    std::shared_ptr<State> st;

    std::vector<brain::InstalledSkill> list_skills(const std::filesystem::path& workspace) override {
      std::vector<brain::InstalledSkill> out;
      std::error_code ec;
      // With the error-code form a missing skills folder gives an empty range instead of throwing,
      // so a fresh workspace lists no skills.
      for (const auto& entry : std::filesystem::directory_iterator(skills_dir(workspace), ec)) {
        const std::string slug = entry.path().filename().string();
        // Archived skills sit one level deeper under `_archived`, so skipping that name hides them
        // all. A stray file, or a folder without SKILL.md, is passed over as well.
        if (slug == "_archived" || !std::filesystem::exists(entry.path() / "SKILL.md")) continue;
        brain::InstalledSkill skill;
        skill.slug = slug;
        skill.name = slug;
        skill.path = entry.path() / "SKILL.md";
        // Made from the slug, not read from the file: a folder `deploy` is described as "about
        // deploy" whatever its header says.
        skill.description = "about " + slug;
        out.push_back(std::move(skill));
      }
      // Directory iteration has no fixed order; sorting by slug lets tests compare whole lists.
      std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.slug < b.slug; });
      return out;
    }
    // The folder's name and the whole file.
    Result<brain::SkillText> read_skill_file(const std::filesystem::path&, const std::filesystem::path& path) override {
      // For `.../skills/deploy/SKILL.md` the name is `deploy`. A path that cannot be read still
      // succeeds, with empty text.
      return brain::SkillText{path.parent_path().filename().string(), fake_detail::read_text(path)};
    }
    // Makes new stats from the folders on each call; the uses recorded in State do not flow into
    // them.
    std::vector<brain::SkillStat> load_skill_stats(const std::filesystem::path& workspace) override {
      std::vector<brain::SkillStat> out;
      for (const auto& skill : list_skills(workspace)) out.push_back(brain::new_skill_stat(skill.slug, skill.name));
      return out;
    }
    std::vector<brain::SkillStat> sync_skill_stats(const std::filesystem::path& workspace) override {
      {
        // The inner block ends the lock before the folders are read, so it covers just the
        // counter.
        std::lock_guard lock(st->mu);
        ++st->syncs;
      }
      return load_skill_stats(workspace);
    }
    float skill_strength(const brain::SkillStat&, std::uint32_t, std::int64_t) override { return 0.0F; }
    void record_skill_use(const std::filesystem::path&, std::string_view slug) override {
      std::lock_guard lock(st->mu);
      // Copies the slug out of the view, which need not live past the call. Whether such a skill
      // exists is not checked.
      st->uses.emplace_back(slug);
    }
    Result<std::string> write_new_skill(const std::filesystem::path& workspace, const brain::NewSkill& skill) override {
      const auto file = skills_dir(workspace) / skill.slug / "SKILL.md";
      // Checked before the body, so a duplicate slug with an empty body reports the duplicate.
      // Both refusals come before the write and leave the disk untouched. An archived skill does
      // not block its slug, as its folder has moved away.
      if (std::filesystem::exists(file)) {
        return Error(ErrorKind::InvalidInput, "SkillCreate: skill slug `" + skill.slug +
                                                  "` already exists. Deprecate it first with SkillDeprecate if you "
                                                  "want to replace it.");
      }
      if (skill.body.empty()) return Error(ErrorKind::InvalidInput, "SkillCreate: missing body.");
      if (auto w = fake_detail::write_text(file, "---\nname: " + skill.title + "\ndescription: " + skill.description +
                                                     "\n---\n" + skill.body);
          !w) {
        return w.error();
      }
      return skill.slug;
    }
    // False means there was no such skill and is not an error; errors are kept for a move that
    // fails.
    Result<bool> archive_skill(const std::filesystem::path& workspace, std::string_view slug) override {
      const auto from = skills_dir(workspace) / std::string(slug);
      if (!std::filesystem::exists(from / "SKILL.md")) return false;
      std::error_code ec;
      std::filesystem::create_directories(skills_dir(workspace) / "_archived", ec);
      // Moves the whole folder, not just SKILL.md. A non-empty folder already archived under this
      // slug makes the rename fail, which gives an Io error and leaves the live skill in place.
      // The rename also resets `ec`, so the check below speaks for the rename alone.
      std::filesystem::rename(from, skills_dir(workspace) / "_archived" / std::string(slug), ec);
      if (ec) return Error(ErrorKind::Io, ec.message());
      return true;
    }
    Result<brain::SkillSourcePreview> preview_skill_source(const std::string& source, const CancelFlag&) override {
      std::lock_guard lock(st->mu);
      auto it = st->sources.find(source);
      if (it == st->sources.end()) return Error(ErrorKind::NotFound, "cannot fetch " + source);
      // Returns a copy made under the lock, so later changes to the sources do not affect it.
      return it->second.preview;
    }
    Result<std::vector<std::string>> install_skills_from_source(const std::filesystem::path& workspace,
                                                                const std::string& source,
                                                                const CancelFlag&) override {
      // Held through the file write, because `slug` and the file text are references into the map
      // entry.
      std::lock_guard lock(st->mu);
      auto it = st->sources.find(source);
      if (it == st->sources.end()) return Error(ErrorKind::NotFound, "cannot fetch " + source);
      const std::string& slug = it->second.preview.slug;
      // Unlike write_new_skill this does not look for an existing skill: installing over one
      // replaces its SKILL.md.
      if (auto w = fake_detail::write_text(skills_dir(workspace) / slug / "SKILL.md", it->second.file); !w) {
        return w.error();
      }
      return std::vector<std::string>{slug};
    }
  };

 private:
  std::shared_ptr<State> state_;
};

// Extensions: the project's .vessarin/extensions and a per-user folder; a
// source is a folder holding extension.json, relative to the workspace.
class FakeExtensionHost {
 public:
  explicit FakeExtensionHost(std::filesystem::path user_root) : user_root_(std::move(user_root)) {}

  // A host over this fake's folders.
  std::shared_ptr<const tools::ExtensionHost> services() const { return std::make_shared<Host>(user_root_); }

 private:
  // Holds just the user folder; everything else is looked up on disk in each call, so separate
  // hosts over one folder see each other's changes.
  class Host final : public tools::ExtensionHost {
   public:
    explicit Host(std::filesystem::path user) : user_(std::move(user)) {}
    Result<std::filesystem::path> extension_root_for_scope(const std::filesystem::path& workspace,
                                                           const std::string& scope) const override {
      // An empty scope counts as "project". The folder is only named here; creating or installing
      // an extension makes it.
      if (scope.empty() || scope == "project") return workspace / ".vessarin" / "extensions";
      if (scope == "global") return user_;
      return Error(ErrorKind::InvalidInput, "scope must be \"project\" or \"global\" (got " + scope + ")");
    }
    Result<std::filesystem::path> resolve_extension_source(const std::filesystem::path& workspace,
                                                           const std::string& source) const override {
      // Joining with an absolute path drops the left side, so an absolute source is used as it is
      // and a relative one starts at the workspace.
      const std::filesystem::path path = workspace / source;
      if (std::filesystem::exists(path / "extension.json")) return path;
      return Error(ErrorKind::NotFound,
                   "ExtInstall: " + source + " has no extension.json (and is not a .zip share-pack)");
    }
    Result<std::filesystem::path> create_extension(const std::filesystem::path& root, const std::string& slug,
                                                   const std::string& name,
                                                   const std::string& description) const override {
      const auto folder = root / slug;
      // Any existing folder of that name is refused, even one without a manifest, so nothing
      // already there is overwritten.
      if (std::filesystem::exists(folder)) {
        return Error(ErrorKind::InvalidInput, "extension folder `" + slug + "` already exists");
      }
      // An empty name falls back to the slug, so the manifest carries a non-empty name whenever
      // the slug is not empty.
      const Json manifest = {{"name", name.empty() ? slug : name}, {"description", description}};
      if (auto w = fake_detail::write_text(folder / "extension.json", manifest.dump()); !w) return w.error();
      return folder;
    }
    Result<std::filesystem::path> install_extension_from_path(const std::filesystem::path& source,
                                                              const std::filesystem::path& root) const override {
      // The target takes the source's last path component: `pkgs/hello` lands in `root/hello`. A
      // path ending in a slash has an empty last component, so pass it without one.
      const auto folder = root / source.filename();
      std::error_code ec;
      std::filesystem::create_directories(root, ec);
      // No overwrite option is given, so a file already at the target is an error and installing
      // the same extension twice ends in Io.
      std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive, ec);
      if (ec) return Error(ErrorKind::Io, ec.message());
      return folder;
    }
    // Installed extensions offer no tools here, whatever their manifests say.
    std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path&) const override {
      return {};
    }
    std::optional<tools::ExtensionAgentTool> find_agent_tool(const std::filesystem::path&,
                                                             std::string_view) const override {
      return std::nullopt;
    }

   private:
    std::filesystem::path user_;
  };

  std::filesystem::path user_root_;
};

// The MCP client: probe answers by server name (none: the probe fails with
// "cannot start {name}"), OAuth discovery as set, and the cached tools of the
// enabled servers of .vessarin/mcp.json. The saved list itself is the real
// one (`servers`: agent::mcp_client::FileMcpServerList).
class FakeMcpClient {
 public:
  struct State {
    std::mutex mu;
    // Stores whole results, so a test can script a particular probe error as well as a tool list.
    std::map<std::string, Result<std::vector<tools::ProbedTool>>> probes;
    // Once set it is returned as it stands, so it can hold server details or an error of the
    // test's choice.
    std::optional<Result<tools::OAuthServerInfo>> oauth;  // none: discovery fails
    std::optional<std::string> device_flow;
    // Counts every probe, also those of servers without a scripted answer.
    std::size_t probe_count = 0;
  };

  FakeMcpClient() : state_(std::make_shared<State>()) {}
  // Hands out the state without locking; take `mu` when services may be running on other threads.
  State& state() { return *state_; }
  // What probing the server of that name answers.
  void answer(const std::string& name, Result<std::vector<tools::ProbedTool>> probe) {
    std::lock_guard lock(state_->mu);
    // A later answer for the same name replaces the earlier one, so a test can let a server fail
    // first and work afterwards.
    state_->probes.insert_or_assign(name, std::move(probe));
  }

  static std::filesystem::path path_of(const std::filesystem::path& workspace) {
    return agent::mcp_client::mcp_config_path(workspace);
  }

  // The real server list, accepting into the store of `home`.
  static std::shared_ptr<const tools::McpServerList> servers(const std::filesystem::path& home) {
    return std::make_shared<agent::mcp_client::FileMcpServerList>(workspace::AcceptedFiles::in_folder(home));
  }

  // A client over this fake's state.
  std::shared_ptr<const tools::McpClient> services() const { return std::make_shared<Client>(state_); }

 private:
  // Its methods are const yet update the State, which works because constness stops at the shared
  // pointer.
  class Client final : public tools::McpClient {
   public:
    explicit Client(std::shared_ptr<State> st) : st_(std::move(st)) {}
    Result<std::vector<tools::ProbedTool>> probe_server(const tools::McpServerConfig& c) const override {
      std::lock_guard lock(st_->mu);
      ++st_->probe_count;
      // Only the name picks the answer; the rest of the configuration has no influence on the
      // result.
      auto it = st_->probes.find(c.name);
      if (it == st_->probes.end()) return Error(ErrorKind::Other, "cannot start " + c.name);
      return it->second;
    }
    Result<tools::OAuthHttpClient> oauth_http_client() const override { return tools::OAuthHttpClient{}; }
    Result<tools::OAuthServerInfo> discover_authorization_server(const std::string& url) const override {
      std::lock_guard lock(st_->mu);
      if (!st_->oauth) {
        return Error(ErrorKind::NotFound, url + "/.well-known/oauth-authorization-server: HTTP 404");
      }
      return *st_->oauth;
    }
    std::optional<std::string> discover_device_flow(const tools::OAuthHttpClient&,
                                                    const std::string&) const override {
      std::lock_guard lock(st_->mu);
      return st_->device_flow;
    }
    // The cached tools of the enabled saved servers.
    std::vector<tools::ExternalToolDefinition> offered_tools(const std::filesystem::path& workspace,
                                                             bool read_only) const override {
      std::vector<tools::ExternalToolDefinition> out;
      // Reads the saved list on each call, so enabling or disabling a server in the file shows at
      // once.
      for (const tools::McpServerConfig& server : agent::mcp_client::mcp_servers_or_empty(workspace)) {
        if (!server.enabled) continue;
        for (const tools::CachedMcpTool& t : server.tools) {
          // Server `docs` with tool `search` becomes `mcp__docs__search`. The read-only filter
          // below is given this full name, not the bare tool name.
          const std::string name = "mcp__" + server.name + "__" + t.name;
          if (read_only && !tools::is_read_shaped_mcp_tool(name, t.description)) continue;
          out.push_back({name, t.description, t.input_schema});
        }
      }
      return out;
    }
    // Fails for every tool, including those offered_tools lists, so no call gets past this point.
    Result<std::string> call_tool(const std::filesystem::path&, std::string_view name, const Json&,
                                  const CancelFlag&) const override {
      return Error(ErrorKind::Other, "no server answers " + std::string(name));
    }

   private:
    std::shared_ptr<State> st_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace vessarin::testing
