// The one-value setting files, the per-user paths and the start-up model
// choices with their built-in lists.
#include <gtest/gtest.h>

#include "agent/providers/model_rules.hpp"
#include "settings/model_choices.hpp"
#include "settings/user_files.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::settings {
namespace {

using agent::ReasoningEffort;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Holds the temporary directory and the folder paths built on it. dir has to be declared before
// folders, because members are initialised in declaration order and folders calls dir.path().
// Neither config nor data is created here, so a test starts with no setting files at all.
struct Folders {
  TempDir dir{"user-files"};
  UserFolders folders{dir.path() / "config", dir.path() / "data"};
};

TEST(UserPaths, EveryPathIsBuiltOnItsFolder) {
  const UserFolders f{stdfs::path("/c"), stdfs::path("/d")};
  EXPECT_EQ(settings_path(f), stdfs::path("/c/settings.json"));
  EXPECT_EQ(settings_dir(f), stdfs::path("/c"));
  EXPECT_EQ(codex_model_path(f), stdfs::path("/c/codex-model.txt"));
  EXPECT_EQ(copilot_model_path(f), stdfs::path("/c/copilot-model.txt"));
  EXPECT_EQ(active_provider_path(f), stdfs::path("/c/active-provider.txt"));
  EXPECT_EQ(reasoning_effort_path(f), stdfs::path("/c/reasoning-effort.txt"));
  EXPECT_EQ(selected_account_path(f), stdfs::path("/c/selected-account.txt"));
  EXPECT_EQ(grok_models_path(f), stdfs::path("/c/grok-models.json"));
  EXPECT_EQ(themes_dir(f), stdfs::path("/c/themes"));
  EXPECT_EQ(portraits_dir(f), stdfs::path("/c/portraits"));
  EXPECT_EQ(global_extensions_dir(f), stdfs::path("/d/extensions"));
  // A default UserFolders names no folder. The path functions then give an empty result instead of
  // a bare relative path such as settings.json, so a caller must test the result before
  // dereferencing it.
  const UserFolders none;
  EXPECT_FALSE(settings_path(none));
  EXPECT_FALSE(settings_dir(none));
  EXPECT_FALSE(themes_dir(none));
  EXPECT_FALSE(global_extensions_dir(none));
}

// Feeds the same text to three readers to show where their rules part: all of them trim
// surrounding whitespace, but each has its own fallback and its own idea of a known value.
TEST(OneValueFiles, TextRules) {
  struct Case {
    const char* text;
    std::string codex, copilot;
    ActiveProvider provider;
  };
  // "  GPT-5.6 \n" trims to "GPT-5.6", which the codex reader turns into "gpt-5.6-terra" while the
  // copilot reader keeps it as it is. Provider names match by exact case, so "Codex" falls back to
  // Grok. A byte order mark is not trimmed as whitespace, so the marked "codex" falls back too.
  // That literal is split in two because the c of codex is a hex digit and would otherwise be read
  // into the \xBF escape.
  const Case cases[] = {
      {"  GPT-5.6 \n", "gpt-5.6-terra", "GPT-5.6", ActiveProvider::Grok},
      {" \t\n", "gpt-5.6-terra", "gpt-5.4", ActiveProvider::Grok},
      {"gpt-5.6-sol", "gpt-5.6-sol", "gpt-5.6-sol", ActiveProvider::Grok},
      {"Codex", "Codex", "Codex", ActiveProvider::Grok},
      {"codex\r\n", "codex", "codex", ActiveProvider::Codex},
      {"\tcopilot\t", "copilot", "copilot", ActiveProvider::Copilot},
      {"\xEF\xBB\xBF" "codex", "\xEF\xBB\xBF" "codex", "\xEF\xBB\xBF" "codex", ActiveProvider::Grok},
      {"", "gpt-5.6-terra", "gpt-5.4", ActiveProvider::Grok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codex_model_from_text(c.text), c.codex) << c.text;
    EXPECT_EQ(copilot_model_from_text(c.text), c.copilot) << c.text;
    EXPECT_EQ(active_provider_from_text(c.text), c.provider) << c.text;
  }
}

TEST(OneValueFiles, ReasoningEffortStoredSpellings) {
  struct Case {
    const char* text;
    ReasoningEffort effort;
  };
  // An unknown word such as "enormous" and an empty text both give Auto, so the result alone
  // cannot tell a stored "auto" from a fallback.
  const Case cases[] = {
      {"auto", ReasoningEffort::Auto},       {"none\n", ReasoningEffort::None},  {" minimal", ReasoningEffort::Minimal},
      {"low\r\n", ReasoningEffort::Low},     {"medium", ReasoningEffort::Medium}, {"high", ReasoningEffort::High},
      {"xhigh", ReasoningEffort::XHigh},     {"ultra", ReasoningEffort::Ultra},  {"enormous", ReasoningEffort::Auto},
      {"", ReasoningEffort::Auto},
  };
  for (const Case& c : cases) EXPECT_EQ(reasoning_effort_from_text(c.text), c.effort) << c.text;
}

TEST(OneValueFiles, ReasoningEffortAliasesComeFromTheSharedParser) {
  // The file is read by agent::parse_reasoning_effort; its case folding and
  // aliases ("EXTRA HIGH", "min", "med", "light") belong to that parser.
  ASSERT_EQ(agent::parse_reasoning_effort("EXTRA HIGH"), ReasoningEffort::XHigh);
  // The assertion on the parser comes first, so a changed alias stops the test there and is not
  // mistaken for a fault in the file reader, which adds the trimming of the newline and spaces.
  EXPECT_EQ(reasoning_effort_from_text("EXTRA HIGH\n"), ReasoningEffort::XHigh);
  EXPECT_EQ(reasoning_effort_from_text(" min "), ReasoningEffort::Minimal);
  EXPECT_EQ(reasoning_effort_from_text("light"), ReasoningEffort::Low);
}

TEST(OneValueFiles, SelectedAccountText) {
  struct Case {
    const char* text;
    std::optional<AccountSelection> selection;
  };
  // The first tab ends the account id and everything after it is the model id, so "acct-1\tgrok
  // 4\twith tab" gives the model "grok 4\twith tab". Both halves must be non-empty: "acct-1\t\n"
  // has nothing left after the tab once trimmed and gives no selection.
  const Case cases[] = {
      {"acct-1\tgrok-4\n", AccountSelection{"acct-1", "grok-4"}},
      {"acct-1\tgrok 4\twith tab", AccountSelection{"acct-1", "grok 4\twith tab"}},
      {"acct-1", std::nullopt},
      {"acct-1\t\n", std::nullopt},
      {"\tgrok-4", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(selected_account_from_text(c.text), c.selection) << c.text;
}

TEST(OneValueFiles, GrokModelIdsText) {
  // Ids are trimmed and blank ones dropped one by one, but an item of the wrong type voids the
  // whole list: ["grok-4", 5] gives nothing, not "grok-4".
  EXPECT_EQ(grok_model_ids_from_text(R"([" grok-4 ", "", "  ", "grok-build"])"),
            (std::vector<std::string>{"grok-4", "grok-build"}));
  EXPECT_TRUE(grok_model_ids_from_text(R"({"ids": ["grok-4"]})").empty());
  EXPECT_TRUE(grok_model_ids_from_text(R"(["grok-4", 5])").empty());
  EXPECT_TRUE(grok_model_ids_from_text("not json").empty());
}

TEST(OneValueFiles, WritersAndReadersAgree) {
  Folders fx;
  const UserFolders& f = fx.folders;
  // Nothing written yet: every default.
  EXPECT_EQ(read_codex_model(f), "gpt-5.6-terra");
  EXPECT_EQ(read_copilot_model(f), "gpt-5.4");
  EXPECT_EQ(read_active_provider(f), ActiveProvider::Grok);
  EXPECT_EQ(read_reasoning_effort(f), ReasoningEffort::Auto);
  EXPECT_FALSE(read_selected_account(f));
  EXPECT_TRUE(read_grok_model_ids(f).empty());

  // The test never makes the config folder, so this first write depends on the writer creating it.
  // The raw text is checked as well as the value, since the reader trims and would hide stray
  // spaces or a newline left in the file.
  ASSERT_TRUE(write_codex_model(f, "  gpt-5.6-sol\n"));
  EXPECT_EQ(read_text(*codex_model_path(f)), "gpt-5.6-sol");
  ASSERT_TRUE(write_copilot_model(f, "claude-haiku-4.5 "));
  EXPECT_EQ(read_text(*copilot_model_path(f)), "claude-haiku-4.5");
  ASSERT_TRUE(write_active_provider(f, ActiveProvider::Copilot));
  EXPECT_EQ(read_text(*active_provider_path(f)), "copilot");
  ASSERT_TRUE(write_reasoning_effort(f, ReasoningEffort::XHigh));
  EXPECT_EQ(read_text(*reasoning_effort_path(f)), "xhigh");
  ASSERT_TRUE(write_selected_account(f, AccountSelection{"acct", "grok-4"}));
  EXPECT_EQ(read_text(*selected_account_path(f)), "acct\tgrok-4");
  ASSERT_TRUE(write_grok_model_ids(f, {"grok-4", "grok-build"}));
  EXPECT_EQ(read_text(*grok_models_path(f)), "[\n  \"grok-4\",\n  \"grok-build\"\n]");

  // Read back after all six files are written, so a writer that touched another setting's file
  // would show up here.
  EXPECT_EQ(read_codex_model(f), "gpt-5.6-sol");
  EXPECT_EQ(read_copilot_model(f), "claude-haiku-4.5");
  EXPECT_EQ(read_active_provider(f), ActiveProvider::Copilot);
  EXPECT_EQ(read_reasoning_effort(f), ReasoningEffort::XHigh);
  EXPECT_EQ(read_selected_account(f), (AccountSelection{"acct", "grok-4"}));
  EXPECT_EQ(read_grok_model_ids(f), (std::vector<std::string>{"grok-4", "grok-build"}));

  // No selection is stored as no file, not as an empty one.
  ASSERT_TRUE(write_selected_account(f, std::nullopt));
  EXPECT_FALSE(stdfs::exists(*selected_account_path(f)));
  EXPECT_TRUE(write_selected_account(f, std::nullopt)) << "deleting a missing file is fine";
}

// A good selection is saved first, so the last check can prove that a refused write leaves the
// earlier file as it was.
TEST(OneValueFiles, SelectionsThatWouldReadBackDifferentlyAreNotWritten) {
  Folders fx;
  ASSERT_TRUE(write_selected_account(fx.folders, AccountSelection{"acct", "grok-4"}));
  const AccountSelection bad[] = {{"ac\tct", "grok-4"}, {"acct", "grok\n4"}, {"ac\rct", "grok-4"}, {"", "grok-4"},
                                  {"acct", ""},         {" acct", "grok-4"}};
  // The account "ac\tct" would be stored as "ac\tct\tgrok-4" and read back as account "ac" with
  // model "ct\tgrok-4". The leading space of " acct" would be lost to trimming.
  for (const AccountSelection& s : bad) {
    EXPECT_FALSE(write_selected_account(fx.folders, s)) << s.account_id << "/" << s.model_id;
  }
  EXPECT_EQ(read_selected_account(fx.folders), (AccountSelection{"acct", "grok-4"}));
}

TEST(OneValueFiles, UnreadableOrNotUtf8GivesTheDefault) {
  Folders fx;
  // The bytes 0xFF and 0xFE cannot occur in UTF-8. One of them makes the reader give up the whole
  // text: without that check the codex reader would return "gpt-\xff" as a model id.
  write_text(*codex_model_path(fx.folders), "gpt-\xff");
  write_text(*active_provider_path(fx.folders), "codex\xfe");
  stdfs::create_directories(*reasoning_effort_path(fx.folders));  // a folder, not a file
  EXPECT_EQ(read_codex_model(fx.folders), "gpt-5.6-terra");
  EXPECT_EQ(read_active_provider(fx.folders), ActiveProvider::Grok);
  EXPECT_EQ(read_reasoning_effort(fx.folders), ReasoningEffort::Auto);
}

TEST(OneValueFiles, NoConfigurationFolderWritesNothing) {
  const UserFolders none;
  EXPECT_EQ(read_codex_model(none), "gpt-5.6-terra");
  // With no folder there is nowhere to write, and the writers still return true. A true result
  // therefore means that nothing failed, not that the value was stored.
  EXPECT_TRUE(write_codex_model(none, "x"));
  EXPECT_TRUE(write_selected_account(none, AccountSelection{"a", "b"}));
  EXPECT_TRUE(write_grok_model_ids(none, {"grok-4"}));
}

TEST(ModelChoices, BuiltInLists) {
  EXPECT_EQ(codex_model_ids(), (std::vector<std::string>{"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra",
                                                          "gpt-5.6-luna", "gpt-5.3-codex-spark"}));
  const auto catalogue = copilot_model_catalogue();
  ASSERT_EQ(catalogue.size(), 7u);
  EXPECT_EQ(catalogue[0], (CopilotModel{2.5, 15.0, "gpt-5.4", "GPT-5.4", "Versatile", "medium"}));
  EXPECT_EQ(catalogue[6], (CopilotModel{1.25, 10.0, "gemini-2.5-pro", "Gemini 2.5 Pro", "Powerful", "medium"}));
  for (const CopilotModel& m : catalogue) EXPECT_TRUE(m.input_price && m.output_price) << m.id;
  // With no cached ids the built-in list comes back in text order, not version order:
  // "grok-4.20-0309" stands before "grok-4.3" because 2 sorts before 3.
  EXPECT_EQ(grok_model_list({}),
            (std::vector<std::string>{"grok-4", "grok-4.20-0309", "grok-4.20-0309-non-reasoning",
                                      "grok-4.20-0309-reasoning", "grok-4.3", "grok-4.5", "grok-4.6", "grok-build",
                                      "grok-build-0.1", "grok-composer-2.5-fast"}));
}

// Of the six cached ids, "grok-2-image" and "gpt-4o" are filtered out and the second "grok-4" is
// dropped as a duplicate. "  GROK-4  " is trimmed but keeps its case, so it counts as a different
// id and sorts first, since capitals come before small letters.
TEST(ModelChoices, CachedGrokIdsAreFiltered) {
  Folders fx;
  write_text(*grok_models_path(fx.folders),
             R"(["grok-4", "grok-2-image", "gpt-4o", "  GROK-4  ", "grok-4", "grok-3"])");
  ModelChoices choices = load_model_choices(fx.folders, NoticeSink([](const std::string&) {}));
  EXPECT_EQ(choices.grok_models, (std::vector<std::string>{"GROK-4", "grok-3", "grok-4"}));
}

TEST(ModelChoices, StartUpReadsEveryFileWithItsDefault) {
  Folders fx;
  write_text(*active_provider_path(fx.folders), "codex\n");
  write_text(*selected_account_path(fx.folders), "acct\tgpt-5.6-sol\n");
  write_text(*codex_model_path(fx.folders), "GPT-5.6");
  // A cached list with nothing but blank ids counts as no list, so the built-in grok ids are
  // expected below.
  write_text(*grok_models_path(fx.folders), R"(["  ", ""])");
  std::vector<std::string> notices;
  ModelChoices c = load_model_choices(fx.folders, NoticeSink([&](const std::string& t) { notices.push_back(t); }));
  EXPECT_EQ(c.active_provider, ActiveProvider::Codex);
  // The selection is read from its own file and kept although no account is loaded to match it.
  EXPECT_TRUE(c.accounts.empty());
  EXPECT_EQ(c.selected_account, (AccountSelection{"acct", "gpt-5.6-sol"}));
  EXPECT_EQ(c.codex_model, "gpt-5.6-terra");
  EXPECT_EQ(c.reasoning_effort, ReasoningEffort::Auto);
  EXPECT_EQ(c.copilot_model, "gpt-5.4");
  EXPECT_EQ(c.grok_models, agent::providers::grok_model_ids());
  EXPECT_EQ(c.codex_models.size(), 5u);
  EXPECT_EQ(c.copilot_models.size(), 7u);
  EXPECT_TRUE(notices.empty());
  // Loading the choices must not create the settings file as a side effect.
  EXPECT_FALSE(stdfs::exists(fx.dir.path() / "config" / "settings.json"));
}

}  // namespace
}  // namespace vessarin::settings
