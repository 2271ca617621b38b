// The server table, the settings switches and the status texts.
#include <gtest/gtest.h>

#include <string>

#include "lsp/servers.hpp"

namespace vessarin::lsp {
namespace {

// Keys are matched whole after lower-casing, so "HPP" and "hpp" find the same row. Nothing is
// trimmed or stripped: ".cpp" and "c " find none. A server id is a key only where the table lists
// it, so "rust" is found while "clangd" and "typescript" are not.
TEST(LanguageServerTable, FindsRowsByLowerCasedKey) {
  struct Case {
    const char* key;
    const char* id;  // nullptr: no server
    const char* program;
  };
  const Case cases[] = {
      {"cpp", "clangd", "clangd"},       {"h", "clangd", "clangd"},     {"C++", "clangd", "clangd"},
      {"HPP", "clangd", "clangd"},       {"cxx", "clangd", "clangd"},   {"hh", "clangd", "clangd"},
      {"rs", "rust", "rust-analyzer"},   {"rust", "rust", "rust-analyzer"}, {"RUST", "rust", "rust-analyzer"},
      {"TSX", "typescript", "typescript-language-server"}, {"mjs", "typescript", "typescript-language-server"},
      {"cjs", "typescript", "typescript-language-server"}, {"jsx", "typescript", "typescript-language-server"},
      {"py", "python", "pyright-langserver"}, {"python", "python", "pyright-langserver"},
      {"go", "go", "gopls"},             {"GO", "go", "gopls"},
      {"typescript", nullptr, nullptr},  {"clangd", nullptr, nullptr}, {"", nullptr, nullptr},
      {"golang", nullptr, nullptr},      {".cpp", nullptr, nullptr},    {"c ", nullptr, nullptr},
      {"txt", nullptr, nullptr},         {"\xE2\x84\xAA", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto spec = language_server_for(c.key);
    if (c.id == nullptr) {
      EXPECT_FALSE(spec) << c.key;
      continue;
    }
    ASSERT_TRUE(spec) << c.key;
    EXPECT_EQ(spec->id, c.id) << c.key;
    // Asserted before the first command is read, since indexing an empty list would be undefined.
    ASSERT_EQ(spec->commands.size(), 1u) << c.key;
    EXPECT_EQ(spec->commands[0], c.program) << c.key;
  }
}

TEST(LanguageServerTable, CarriesArgumentsAndInstallHints) {
  const std::pair<const char*, const char*> hints[] = {
      {"c", "install clangd (LLVM)"},
      {"rs", "rustup component add rust-analyzer"},
      {"ts", "npm i -g typescript-language-server typescript"},
      {"py", "npm i -g pyright"},
      {"go", "go install golang.org/x/tools/gopls@latest"},
  };
  // Dereferenced without a check: these keys must have rows, which the test above establishes for
  // all but "c" and "ts".
  for (const auto& [key, hint] : hints) EXPECT_EQ(language_server_for(key)->install_hint, hint) << key;
  EXPECT_EQ(language_server_for("go")->install_hint.size(), 42u);

  // These two get the flag as their single argument; the other three are started without
  // arguments.
  for (const char* with_stdio : {"ts", "py"}) {
    auto spec = language_server_for(with_stdio);
    ASSERT_EQ(spec->args.size(), 1u);
    EXPECT_EQ(spec->args[0], "--stdio");
  }
  for (const char* bare : {"c", "rs", "go"}) EXPECT_TRUE(language_server_for(bare)->args.empty()) << bare;
}

// The switches go by server id, not by file key, and the case must match: "c" and "Rust" count as
// disabled here, although the table accepts "RUST". An unknown or empty id is disabled even with
// every switch on.
TEST(LanguageServerSwitches, NameTheFiveServers) {
  settings::EditorLspSettings all_on;
  for (const char* id : {"rust", "typescript", "python", "go", "clangd"}) {
    EXPECT_TRUE(lsp_enabled_for_language(all_on, id)) << id;
  }
  EXPECT_FALSE(lsp_enabled_for_language(all_on, "c"));
  EXPECT_FALSE(lsp_enabled_for_language(all_on, "Rust"));
  EXPECT_FALSE(lsp_enabled_for_language(all_on, ""));

  settings::EditorLspSettings one_off;
  one_off.python = false;
  EXPECT_FALSE(lsp_enabled_for_language(one_off, "python"));
  EXPECT_TRUE(lsp_enabled_for_language(one_off, "go"));
}

// The switch is looked at before the installed flag, so a disabled server gives the same text
// whether or not it is installed. Only an enabled one goes on to either the install command or the
// explanation.
TEST(LanguageServerHint, SaysDisabledExplainsOrTellsHowToInstall) {
  LanguageServerRow row{"go", "Go", "go", "go install golang.org/x/tools/gopls@latest", false};
  EXPECT_EQ(language_server_hint(row, false), "Go disabled in Settings \u2192 Editor.");
  EXPECT_EQ(language_server_hint(row, true), "Go not on PATH. Install: go install golang.org/x/tools/gopls@latest");
  row.installed = true;
  EXPECT_EQ(language_server_hint(row, false), "Go disabled in Settings \u2192 Editor.");
  const std::string explained = language_server_hint(row, true);
  // The length pins the whole paragraph while the loop below checks only phrases, so any rewording
  // that changes the byte count has to update this number.
  EXPECT_EQ(explained.size(), 353u);
  for (const char* said : {"completions", "diagnostics", "Semantic tokens and inlay hints are optional",
                           "off by default", "Prettier", "only when it is selected", "already installed"}) {
    EXPECT_NE(explained.find(said), std::string::npos) << said;
  }
  // Another id, label and install hint, but the same text: once a server is installed and enabled,
  // nothing from its row enters the paragraph.
  EXPECT_EQ(language_server_hint(LanguageServerRow{"rust", "Rust", "rs", "x", true}, true), explained)
      << "the same paragraph for every server";
}

}  // namespace
}  // namespace vessarin::lsp
