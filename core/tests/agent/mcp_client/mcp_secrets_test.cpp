// MCP secrets over an in-memory credential store: placeholder expansion,
// the sign-in test of an entry, name checks, storing, reading and deleting
// with the index, the legacy file's move (and a store failing half-way), and
// the hub snapshot.
#include "agent/mcp_client/mcp_secrets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_hub.hpp"
#include "support/files.hpp"
#include "support/mcp_secrets_rig.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;
using testing::McpSecretsRig;

PlaceholderSources table_sources() {
  static const std::map<std::string, std::string, std::less<>> env = {
      {"HOME", "/home/me"}, {"A", "1"}, {"RAW", "\xff\xfe"}, {"SPACED", " v "}};
  static const std::map<std::string, std::string, std::less<>> secrets = {
      {"K", "s3cret"}, {"TOKEN", "tok"}, {"B", "2"}};
  PlaceholderSources sources;
  sources.env = [](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  sources.secret = [](std::string_view name) -> std::optional<std::string> {
    auto it = secrets.find(name);
    return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  return sources;
}

TEST(McpPlaceholders, ExpansionTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"${env:HOME}", "/home/me"},
      {"  ${secret:K}  ", "s3cret"},          // a whole value loses its blanks
      {" ${secret: K } ", "s3cret"},          // blanks inside the braces are ignored
      {"${env:SPACED}", " v "},               // the value itself is kept as it is
      {"Bearer ${secret:TOKEN}", "Bearer tok"},
      {"a-${secret:K}-${env:NOPE}-b", "a-s3cret--b"},
      {"${env:A}${secret:B}", "12"},          // two placeholders, left to right
      {"x${secret:B}y${env:A}z", "x2y1z"},
      {"${env:NOPE}", ""},
      {"pre ${secret:MISSING} post", "pre  post"},
      {"${env:HOME", "${env:HOME"},           // unterminated: kept with the rest
      {"a ${secret:K", "a ${secret:K"},
      {"${env:A} and ${secret:K", "1 and ${secret:K"},
      {"${env:}", ""},                        // an empty name
      {"x${secret:  }y", "xy"},
      {"${env:${secret:K}}", "}"},            // no nesting: the first "}" closes
      {"${secret:A}B}", "B}"},                // a "}" inside a whole value: embedded form
      {"${env:RAW}", ""},                     // not valid Unicode: unset
      {"${other:X}", "${other:X}"},
      {"$${env:A}", "$1"},
      {"${ env:A}", "${ env:A}"},
  };
  const PlaceholderSources sources = table_sources();
  for (const auto& c : cases) EXPECT_EQ(expand_mcp_placeholders(c.in, sources), c.out) << c.in;
  // Without sources the process environment answers and no secret exists.
  ::setenv("VESSARIN_MCP_TEST_VAR", "from-env", 1);
  EXPECT_EQ(expand_mcp_placeholders("${env:VESSARIN_MCP_TEST_VAR}/${secret:K}", {}), "from-env/");
  ::unsetenv("VESSARIN_MCP_TEST_VAR");
}

TEST(McpPlaceholders, StoredTokenTable) {
  const struct {
    std::map<std::string, std::string> headers;
    bool stored;
  } cases[] = {
      {{{"Authorization", "Bearer ${secret:TOKEN}"}}, true},
      {{{"authorization", "bearer ${secret:TOKEN}"}}, true},
      {{{"AUTHORIZATION", "Bearer ${secret:MISSING}"}}, false},  // expands to the bare word
      {{{"Authorization", "Bearer ${secret:TOKEN"}}, false},     // unterminated stays
      {{{"Authorization", "Bearer"}}, false},
      {{{"Authorization", "  "}}, false},
      {{{"Authorization", "token-abc"}}, true},
      {{{"X-Api-Key", "${secret:TOKEN}"}}, false},
      {{}, false},
  };
  const PlaceholderSources sources = table_sources();
  for (const auto& c : cases) {
    McpServerConfig server{.name = "s", .transport = McpTransport::Http, .url = "https://s"};
    server.headers = c.headers;
    EXPECT_EQ(has_stored_token(server, sources), c.stored) << (c.headers.empty() ? "" : c.headers.begin()->second);
  }
}

TEST(McpNames, CheckTable) {
  const struct {
    std::string in;
    std::string out;  // the name, or the message
    bool ok;
  } cases[] = {
      {"  TOKEN  ", "TOKEN", true},
      {std::string(64, 'a'), std::string(64, 'a'), true},
      {std::string(65, 'a'), "name is too long", false},
      {"my_key-2", "my_key-2", true},
      {"", "name is empty", false},
      {"   ", "name is empty", false},
      {"a.b", "name must be letters, digits, _ or -", false},
      {"a b", "name must be letters, digits, _ or -", false},
      {"caf\u00e9", "name must be letters, digits, _ or -", false},
      {"__index", "secret name is reserved", false},
  };
  for (const auto& c : cases) {
    auto checked = validate_mcp_name(c.in);
    ASSERT_EQ(static_cast<bool>(checked), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *checked : checked.error().message, c.out) << c.in;
  }
}

TEST(McpSecretStore, StoresTrimmedNamesOnceInTheIndex) {
  McpSecretsRig rig;
  const McpSecrets& s = rig.secrets;
  EXPECT_TRUE(s.set("  TOKEN ", "v1"));
  EXPECT_EQ(rig.entry("mcp:TOKEN"), "v1");
  EXPECT_EQ(rig.entry("mcp:__index"), R"(["TOKEN"])");
  EXPECT_TRUE(s.set("TOKEN", "v2"));
  EXPECT_TRUE(s.set("other", "o"));
  EXPECT_EQ(rig.entry("mcp:__index"), R"(["TOKEN","other"])");
  EXPECT_EQ(s.get(" TOKEN"), "v2");
  EXPECT_EQ(s.load_index(), (std::vector<std::string>{"TOKEN", "other"}));
  EXPECT_EQ(s.set(" ", "x").error().message, "secret name is empty");
  EXPECT_EQ(s.set("__index", "[]").error().message, "secret name is reserved");
  EXPECT_FALSE(s.get("__index"));  // the index is no secret
  EXPECT_EQ(rig.entry("mcp:__index"), R"(["TOKEN","other"])");

  EXPECT_TRUE(s.remove("TOKEN"));
  EXPECT_FALSE(rig.entry("mcp:TOKEN"));
  EXPECT_EQ(rig.entry("mcp:__index"), R"(["other"])");
  // A name not in the index is still deleted from the store.
  ASSERT_TRUE(rig.store.set("mcp:stray", "x"));
  EXPECT_TRUE(s.remove("stray"));
  EXPECT_FALSE(rig.entry("mcp:stray"));

  ASSERT_TRUE(rig.store.set("mcp:srv:oauth", "refresh"));
  s.forget_oauth_token(" srv ");
  EXPECT_FALSE(rig.entry("mcp:srv:oauth"));
}

// A name the index or the credential store could not hold under its own
// bytes is refused by both set and remove, and nothing is stored: one that is
// not valid UTF-8, or that holds a control character (C0, DEL or C1).
// Anything else valid is taken whatever its length.
TEST(McpSecretStore, RefusesANameThatIsNotValidUtf8OrHoldsAControlCharacter) {
  struct Case {
    std::string name;
    std::string error;  // "" when stored
  };
  const std::string invalid(kSecretNameInvalid);
  const std::vector<Case> cases = {
      {"\xff\xfe", invalid},
      {"TOK\xc3", invalid},            // cut off mid-character
      {"\xc0\xaf", invalid},          // overlong "/"
      {"\xed\xa0\x80", invalid},      // a surrogate
      {"A\nB", invalid},
      {std::string("A\0B", 3), invalid},
      {"A\x1b[2J", invalid},
      {"A\x7f", invalid},
      {"A\xc2\x80" "B", invalid},       // U+0080, a C1 control
      {"A\xc2\x85", ""},                // U+0085 ends it as a blank: "A"
      {"\n", "secret name is empty"},  // blanks only
      {"cl\xc3\xa9", ""},              // "clé"
      {std::string(10 * 1024, 'N'), ""},
  };
  for (const Case& c : cases) {
    McpSecretsRig rig;
    const Status set = rig.secrets.set(c.name, "v");
    const Status removed = rig.secrets.remove(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(set) << c.name;
      EXPECT_TRUE(removed) << c.name;
      EXPECT_EQ(rig.entry("mcp:__index"), "[]") << c.name;
    } else {
      EXPECT_EQ(set ? "" : set.error().message, c.error) << c.name;
      if (c.error == invalid) {
        EXPECT_EQ(removed ? "" : removed.error().message, c.error) << c.name;
      }
      EXPECT_FALSE(rig.entry("mcp:__index")) << c.name;
    }
    // Nothing but (for a name that was stored) the index is left.
    for (const auto& [key, value] : rig.backend->entries) EXPECT_EQ(key.second, kMcpSecretIndexKey) << c.name;
  }
}

TEST(McpSecretStore, AFailedStoreLeavesTheIndexAlone) {
  McpSecretsRig rig;
  ASSERT_TRUE(rig.secrets.set("A", "1"));
  rig.backend->refuse_writes = true;
  // The store keeps the value in its file instead; a store without a
  // folder fails outright.
  credentials::SecretStore no_folder({std::nullopt, rig.backend, nullptr, rig.notices.sink()});
  McpSecrets secrets(no_folder, std::nullopt, rig.notices.sink());
  EXPECT_FALSE(secrets.set("B", "2"));
  EXPECT_EQ(rig.entry("mcp:__index"), R"(["A"])");
}

TEST(McpSecretStore, AnUnreadableIndexCountsAsEmpty) {
  McpSecretsRig rig;
  ASSERT_TRUE(rig.store.set("mcp:__index", "not json"));
  EXPECT_TRUE(rig.secrets.load_index().empty());
  ASSERT_TRUE(rig.store.set("mcp:__index", R"(["a",1])"));
  EXPECT_TRUE(rig.secrets.load_index().empty());
  ASSERT_TRUE(rig.secrets.set("b", "x"));
  EXPECT_EQ(rig.secrets.load_index(), (std::vector<std::string>{"b"}));
}

TEST(McpLegacySecrets, MoveIntoTheStoreAndTheFileGoes) {
  McpSecretsRig rig;
  const stdfs::path legacy = rig.config / "mcp-secrets.json";
  testing::write_text(legacy, R"({"zeta":"z","  alpha ":"a","   ":"blank","__index":"x","alpha":"A2"})");
  ASSERT_TRUE(rig.secrets.set("kept", "k"));  // any operation moves it first
  EXPECT_FALSE(stdfs::exists(legacy));
  // In byte order of the names: "  alpha " before "alpha", so the later wins.
  EXPECT_EQ(rig.entry("mcp:alpha"), "A2");
  EXPECT_EQ(rig.entry("mcp:zeta"), "z");
  EXPECT_EQ(rig.secrets.load_index(), (std::vector<std::string>{"alpha", "zeta", "kept"}));
  // An empty object is simply deleted.
  testing::write_text(legacy, "{}");
  EXPECT_EQ(rig.secrets.get("zeta"), "z");
  EXPECT_FALSE(stdfs::exists(legacy));
}

// Refuses writes of one account, as a credential store that fails half-way.
class RefusingOne final : public credentials::CredentialBackend {
 public:
  RefusingOne(std::shared_ptr<credentials::CredentialBackend> inner, std::string account)
      : inner_(std::move(inner)), account_(std::move(account)) {}
  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
    return inner_->read(service, account);
  }
  Status write(std::string_view service, std::string_view account, std::string_view secret) override {
    if (refusing && account == account_) return Error("the keyring refused it");
    return inner_->write(service, account, secret);
  }
  Status remove(std::string_view service, std::string_view account) override { return inner_->remove(service, account); }
  bool refusing = true;

 private:
  std::shared_ptr<credentials::CredentialBackend> inner_;
  std::string account_;
};

TEST(McpLegacySecrets, AStoreFailingHalfWayKeepsTheFileForTheNextTry) {
  McpSecretsRig rig;
  const stdfs::path legacy = rig.config / "mcp-secrets.json";
  const std::string body = R"({"a":"1","b":"2","c":"3"})";
  testing::write_text(legacy, body);
  // Without a folder of its own the store cannot fall back to its file, so
  // the refusal of "b" is a failure.
  auto backend = std::make_shared<RefusingOne>(rig.backend, "mcp:b");
  credentials::SecretStore store({std::nullopt, backend, nullptr, rig.notices.sink()});
  McpSecrets secrets(store, rig.config, rig.notices.sink());
  EXPECT_TRUE(secrets.load_index().empty());
  EXPECT_EQ(testing::read_text(legacy), body);
  EXPECT_EQ(rig.entry("mcp:a"), "1");  // stored before the failure
  EXPECT_FALSE(rig.entry("mcp:c"));
  backend->refusing = false;
  EXPECT_EQ(secrets.load_index(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(stdfs::exists(legacy));
  EXPECT_EQ(rig.entry("mcp:c"), "3");
}

TEST(McpLegacySecrets, AFileThatIsNotAnObjectOfTextsIsMovedAside) {
  for (const std::string& body : {std::string(R"({"a":1})"), std::string("[\"a\"]"), std::string("{"),
                                 std::string("\xff")}) {
    SCOPED_TRACE(body);
    McpSecretsRig rig;
    const stdfs::path legacy = rig.config / "mcp-secrets.json";
    testing::write_text(legacy, body);
    EXPECT_TRUE(rig.secrets.load_index().empty());
    EXPECT_FALSE(stdfs::exists(legacy));
    bool moved = false;
    for (const auto& e : stdfs::directory_iterator(rig.config)) {
      if (e.path().filename().string().starts_with("mcp-secrets.json.corrupt-")) {
        moved = true;
        EXPECT_EQ(testing::read_text(e.path()), body);
      }
    }
    EXPECT_TRUE(moved);
    ASSERT_EQ(rig.notices.texts().size(), 1u);
    EXPECT_NE(rig.notices.texts()[0].find("moved aside"), std::string::npos) << rig.notices.texts()[0];
    EXPECT_FALSE(rig.entry("mcp:a"));
  }
}

TEST(McpHubSnapshot, ServersSecretsAndWhatIsMissing) {
  McpSecretsRig rig;
  testing::TempDir ws("vessarin-mcp-hub");
  ASSERT_TRUE(rig.secrets.set("TOKEN", "t"));
  ASSERT_TRUE(rig.secrets.set("unused", "u"));
  McpServerConfig docs{.name = "docs", .command = "node", .args = {"srv.js", "--x"}};
  docs.env = {{"A", "${secret:TOKEN}"}, {"B", "${env:HOME}"}, {"C", "${secret:NEED}"}};
  docs.headers = {{"H", "  ${secret: TOKEN }  "}};
  docs.tools = {{"t1", "", "null"}, {"t2", "", "null"}};
  McpServerConfig web{.name = "web", .transport = McpTransport::Http, .url = "https://w/mcp", .enabled = false};
  web.headers = {{"Authorization", "Bearer ${secret:web}"}, {"X", "${secret:}"}, {"Y", "${secret:open"}};
  McpServerConfig bare{.name = "bare"};
  ASSERT_TRUE(McpConfig::save(ws.path(), {docs, web, bare}));

  const McpHub hub = build_mcp_hub(ws.path(), rig.secrets);
  EXPECT_FALSE(hub.error);
  ASSERT_EQ(hub.servers.size(), 3u);
  EXPECT_EQ(hub.servers[0], (McpHubServer{"docs", true, "stdio", "node srv.js --x", {"TOKEN", "NEED"}, {"NEED"}, 2}));
  // Only a value that begins with the placeholder counts.
  EXPECT_EQ(hub.servers[1], (McpHubServer{"web", false, "http", "https://w/mcp", {}, {}, 0}));
  EXPECT_EQ(hub.servers[2], (McpHubServer{"bare", true, "stdio", "", {}, {}, 0}));
  EXPECT_EQ(hub.secrets, (std::vector<McpHubSecret>{{"NEED", false}, {"TOKEN", true}, {"unused", true}}));
}

TEST(McpHubSnapshot, ABrokenListKeepsTheSecretsAndSaysWhy) {
  McpSecretsRig rig;
  testing::TempDir ws("vessarin-mcp-hub");
  ASSERT_TRUE(rig.secrets.set("S", "s"));
  stdfs::create_directories(ws.path() / ".vessarin");
  testing::write_text(ws.path() / ".vessarin/mcp.json", R"({"servers":[{"name":"a","name":"b"}]})");
  const McpHub hub = build_mcp_hub(ws.path(), rig.secrets);
  EXPECT_TRUE(hub.servers.empty());
  EXPECT_EQ(hub.secrets, (std::vector<McpHubSecret>{{"S", true}}));
  ASSERT_TRUE(hub.error);
  EXPECT_EQ(*hub.error, (ws.path() / ".vessarin/mcp.json").string() + ": duplicate field `name` at line 1 column 25");
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
