// settings.json as another reader sees it: Python's json module, with an
// object_pairs_hook that keeps every key in order, reads the saved file; and
// the relay key moved into a secret store that has no credential store behind
// it (no session bus) never reaches settings.json.
#include <gtest/gtest.h>

#include "credentials/secret_store.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::settings {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The names are listed in the order of the text, with the keys of a nested object straight after
// the key that holds it: "editor" is followed by its own keys, and "lsp" inside it by rust to
// clangd. The comparison is exact, so adding, renaming or moving a written key means changing this
// list too.
const char* const kKeys[] = {
    "last_workspace", "theme", "codec_size", "codec_collapsed", "remote_public_url", "remote_ntfy_topic",
    "phone_companion_enabled", "remote_relay_url", "remote_relay_room", "phone_transport", "phone_home_name", "tab",
    "recents", "codec_muted", "reduced_effects", "scanlines", "scroll_speed", "chat_font", "chat_font_size",
    "chat_focus_mode", "agent_model", "permission_mode", "agent_panel_visible", "agent_panel_ratio",
    "mission_auto_continue", "agent_handles_campaigns", "agent_publishes_team_memory", "busy_send_mode",
    "manual_agent_pick", "worktree_isolation", "mission_concurrency", "ask_timeout_secs", "console_intro_seen",
    "onboarding_done", "last_seen_version", "auto_memory_tidy", "auto_prune_build_cache", "show_commit_avatars",
    "sandbox_enabled", "sandbox_mode", "sandbox_grant_dirs", "command_approval", "edit_review", "review_first_edit",
    "quality_gate", "ci_auto_fix", "auto_draft_pr_on_campaign_finish", "disabled_extensions", "editor",
    "fuzzy_completion", "auto_pairs", "indent_width", "indent_style", "completion_trigger", "lsp", "rust",
    "typescript", "python", "go", "clangd", "format_on_save", "format_on_paste", "format_on_type",
    "organize_imports_on_save", "formatter", "semantic_highlight", "inlay_hints", "terminal_font_size",
    "terminal_attached", "terminal_dock_width", "terminal_dock_height", "terminal_dock_anchor_y", "terminal_fab_pos",
    "performance_attached", "performance_dock_anchor_y", "performance_fab_pos", "debug_attached",
    "debug_dock_anchor_y", "debug_fab_pos", "learning_attached", "learning_dock_anchor_y", "learning_fab_pos",
    "console_dockable_enabled", "performance_dockable_enabled", "debug_dockable_enabled",
    "learning_dockable_enabled", "dockable_tabs_compact", "dockable_tabs_extended_default_migrated",
    "dockable_console_only_default_migrated", "completed_tour_ids", "terminal_default_shell",
    "self_rebuild_source_root"};

TEST(SettingsWithPython, KeysComeInDeclarationOrderAndFloatsReadBack) {
  REQUIRE_PEER("python3");
  TempDir dir;
  Settings s;
  // This key is optional. It is set here so that it is written, which is why it can close the list
  // of expected keys.
  s.self_rebuild_source_root = "/src";
  // 12.5 is exact in binary and 0.1f is not. Python prints 0.1 only if the file holds the short
  // float form; the float widened to a double would print as 0.10000000149011612.
  s.terminal_fab_pos = std::make_pair(12.5f, 0.1f);
  SettingsFile file(dir.path(), nullptr);
  ASSERT_TRUE(s.save(file));
  const std::string script = R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert not text.endswith("\n")
doc = json.loads(text)
print(json.dumps(doc["terminal_fab_pos"]))
print(doc["agent_panel_ratio"], doc["scroll_speed"])
)";
  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c", script, (dir.path() / "settings.json").string()};
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  // Two different failures are told apart: r is empty when the process could not be run, and
  // success() is false when Python itself ended with an error, such as a failed assert in the
  // script.
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->success()) << r->stderr_text;
  // Python prints 100.0 only for a number written with a decimal point; a file holding 100 would
  // give an int and print 100.
  EXPECT_EQ(r->stdout_text, "[12.5, 0.1]\n0.38 100.0\n");

  // Every key in the order of the text, nested ones where they stand: the
  // hook sees inner objects first, so each object hands its keys up to the
  // one around it.
  const std::string order_script = R"(
import json, sys
def keys(pairs):
    out = []
    for k, v in pairs:
        out.append(k)
        if isinstance(v, list) and v and v[0] == "__nested__":
            out.extend(v[1:])
    return ["__nested__"] + out
doc = json.loads(open(sys.argv[1], encoding="utf-8").read(), object_pairs_hook=keys)
print("\n".join(doc[1:]))
)";
  // For {"a": 1, "editor": {"lsp": {"go": true}}} the hook returns ["__nested__", "go"] first,
  // then ["__nested__", "lsp", "go"], and the outer call ends with a, editor, lsp, go behind its
  // own marker, which doc[1:] drops. The hook gets pairs and not a dict, so a key written twice
  // would be printed twice and fail the comparison.
  spec.argv = {"python3", "-c", order_script, (dir.path() / "settings.json").string()};
  r = platform::run_process(spec);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->success()) << r->stderr_text;
  std::string expected;
  // Each name gets a newline, the last one too, because Python's print ends its output with one.
  for (const char* k : kKeys) expected += std::string(k) + "\n";
  EXPECT_EQ(r->stdout_text, expected);
}

TEST(SettingsRelayKey, WithoutACredentialStoreTheKeyStaysOutOfTheSettingsFile) {
  TempDir dir;
  write_text(dir.path() / "settings.json", R"({"remote_relay_key": "rk-file-only"})");
  credentials::SecretStore store({dir.path(), nullptr, nullptr});  // no session bus: the enciphered file
  SettingsFile file(dir.path(), &store);
  SettingsLoad loaded = Settings::load(file);
  EXPECT_EQ(loaded.settings.remote_relay_key, "rk-file-only");
  // No save has been called in this test, so the load alone has to take the key out of the file
  // and put it into the store.
  EXPECT_EQ(read_text(dir.path() / "settings.json").find("rk-file-only"), std::string::npos);
  EXPECT_EQ(store.get(kRelayKeySecretName), std::optional<std::string>("rk-file-only"));

  SettingsFile next(dir.path(), &store);
  // settings.json no longer holds the key, so the value this second SettingsFile loads can come
  // only from the store.
  EXPECT_EQ(Settings::load(next).settings.remote_relay_key, "rk-file-only");
  // The scan covers the store's own file as well as settings.json, so the key must not stand in
  // readable form in either.
  for (const auto& entry : stdfs::directory_iterator(dir.path())) {
    EXPECT_EQ(read_text(entry.path()).find("rk-file-only"), std::string::npos) << entry.path();
  }
}

TEST(SettingsRelayKey, TheStoreIsWrittenOnlyWhenTheKeyChanges) {
  TempDir dir;
  credentials::SecretStore store({dir.path(), nullptr, nullptr});
  ASSERT_TRUE(store.set(kRelayKeySecretName, "rk-kept"));
  {
    // A value that never read the store does not clear it.
    SettingsFile fresh(dir.path(), &store);
    Settings s;
    ASSERT_TRUE(s.save(fresh));
    EXPECT_EQ(store.get(kRelayKeySecretName), std::optional<std::string>("rk-kept"));
  }
  SettingsFile file(dir.path(), &store);
  SettingsLoad loaded = Settings::load(file);
  ASSERT_EQ(loaded.settings.remote_relay_key, "rk-kept");
  const auto secrets_file = dir.path() / credentials::kSecretsFileName;
  const auto before = stdfs::last_write_time(secrets_file);
  // The bytes are compared as well as the time, since a rewrite within the resolution of the file
  // clock could leave the time unchanged.
  const std::string sealed = read_text(secrets_file);
  ASSERT_TRUE(loaded.settings.save(file));
  EXPECT_EQ(read_text(secrets_file), sealed) << "an unchanged key is not stored again";
  EXPECT_EQ(stdfs::last_write_time(secrets_file), before);
  // An empty key has two meanings. In the block above it came from a Settings that was never
  // loaded and left the stored key alone; here it replaces "rk-kept", which the load had read, so
  // the save removes the entry.
  loaded.settings.remote_relay_key = "";
  ASSERT_TRUE(loaded.settings.save(file));
  EXPECT_FALSE(store.get(kRelayKeySecretName)) << "a cleared key leaves the store";
}

TEST(SettingsRelayKey, WithNoStoreTheKeyStaysInMemoryOnly) {
  TempDir dir;
  SettingsFile file(dir.path(), nullptr);
  Settings s;
  s.remote_relay_key = "rk-memory";
  ASSERT_TRUE(s.save(file));
  // The second save checks that the first one left the key in the value: with no store a save
  // succeeds, writes neither the key nor its name, and keeps it in s.
  ASSERT_TRUE(s.save(file));
  EXPECT_EQ(s.remote_relay_key, "rk-memory");
  EXPECT_EQ(read_text(dir.path() / "settings.json").find("rk-memory"), std::string::npos);
  EXPECT_EQ(read_text(dir.path() / "settings.json").find("remote_relay_key"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::settings
