// The phone label's rules as tables: the cleaning, the computer's label from
// faked sources, the two titles, the preview pair, the pairing link with its
// `host` parameter, and the configured label's set and clear.
#include "server/phone_label.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vessarin::remote::mod {
namespace {

// Runs the cleaning twice on each input, because a label that is already clean must pass through
// unchanged. The checks in the other tests here rely on the same rule.
TEST(CleanPhoneLabel, FollowsTheCleaningRule) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The rows fix the order of the steps: text from the first dot on is cut, unwanted characters
  // go, runs of spaces collapse, and only then is the length limited. In the row with the late
  // space, 31 letters and the space fill the 32 places, so trimming after the cut leaves 31.
  const Row rows[] = {
      {"Workbench 7", "Workbench 7"},
      {"  pc7.tailnet.example  ", "pc7"},         // the domain suffix goes
      {"desk.local.", "desk"},
      {".hidden", ""},                            // nothing before the first dot
      {"!!!---***", "---"},                       // punctuation other than - and _ dropped
      {"?!@#$%^&*()", ""},                        // punctuation only
      {"my   big\tdesk", "my bigdesk"},           // a tab is dropped, spaces collapse
      {"  a  b  ", "a b"},
      {"Caf\xC3\xA9 Noir", "Caf Noir"},           // non-ASCII letters dropped
      {"under_score-dash", "under_score-dash"},
      // 40 letters: 32 are kept.
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxyzABCDEF"},
      // Dropped characters do not count towards the 32.
      {"!a!b!c!d!e!f!g!h!i!j!k!l!m!n!o!p!q!r!s!t!u!v!w!x!y!z!1!2!3!4!5!6!7!8", "abcdefghijklmnopqrstuvwxyz123456"},
      // The cut at 32 may end on a space, which then vanishes.
      {"abcdefghijklmnopqrstuvwxyzabcde fgh", "abcdefghijklmnopqrstuvwxyzabcde"},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clean_phone_label(row.in), row.out) << row.in;
    // A second pass that shortened or altered the text would make a stored label differ from the
    // one shown.
    EXPECT_EQ(clean_phone_label(clean_phone_label(row.in)), row.out) << "cleaning twice: " << row.in;
  }
}

// The source is chosen before the cleaning. "!!!" is found first and cleans to nothing, so the
// answer is the fallback "PC" and not the next source's "env-host".
TEST(LocalHostName, TakesTheFirstSourceFound) {
  vessarin::testing::TempDir dir("host-name");
  const std::filesystem::path file = dir.path() / "hostname";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(file) << "  file-host.example.org \n";
  struct Row {
    const char* what;
    std::optional<std::string> system;
    std::optional<std::string> env;
    bool with_file;
    const char* label;
  };
  const Row rows[] = {
      {"system name", "desk-01.lan", "env-host", true, "desk-01"},
      {"environment next", std::nullopt, "env host", true, "env host"},
      {"file last, trimmed", std::nullopt, std::nullopt, true, "file-host"},
      {"nothing at all", std::nullopt, std::nullopt, false, "PC"},
      {"first found wins though it cleans to nothing", "!!!", "env-host", true, "PC"},
      {"a set but empty environment value counts", std::nullopt, "", true, "PC"},
  };
  for (const Row& row : rows) {
    HostNameSources sources;
    sources.system_name = [&] { return row.system; };
    sources.environment = [&](std::string_view name) -> std::optional<std::string> {
      // Checked inside the callback, so a lookup under another variable name fails the row that
      // made it.
      EXPECT_EQ(name, "HOSTNAME");
      return row.env;
    };
    // No file named "missing" is ever created in the folder, so this path stands for an unreadable
    // source.
    sources.hostname_file = row.with_file ? file : dir.path() / "missing";
    EXPECT_EQ(local_host_name(sources), row.label) << row.what;
  }
  // With the default sources the name depends on the machine running the test, so the check asks
  // just for some text.
  EXPECT_FALSE(local_host_name().empty());
}

// The app title shortens the label, "Workbench 7" giving "TS Workbench", while the page title
// keeps it whole. With no label the transport alone is named, and the separator is left out.
TEST(PhoneTitles, NameTheTransportAndTheLabel) {
  struct Row {
    PhoneLinkContext ctx;
    const char* app;
    const char* page;
  };
  const Row rows[] = {
      {{"Workbench 7", false}, "TS Workbench", "Vessarin Workbench 7 \xC2\xB7 Tailscale"},
      {{"Workbench 7", true}, "RL Workbench", "Vessarin Workbench 7 \xC2\xB7 Relay"},
      {{"pc7", false}, "TS pc7", "Vessarin pc7 \xC2\xB7 Tailscale"},
      {{"", true}, "Relay", "Vessarin Relay"},
      {{"", false}, "Vessarin", "Vessarin Tailscale"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(phone_app_title(row.ctx), row.app);
    EXPECT_EQ(phone_page_title(row.ctx), row.page);
  }
}

// The first of the pair is the Tailscale title, the second the relay title. "  ..." cleans to
// nothing, which is what brings in the computer's own label.
TEST(PhoneLabelTitles, FallBackToTheComputersLabel) {
  const ComputerLabel computer = [] { return std::string("Desk"); };
  EXPECT_EQ(phone_label_titles("Workbench 7.lan", computer), std::make_pair(std::string("TS Workbench"), std::string("RL Workbench")));
  EXPECT_EQ(phone_label_titles("  ...", computer), std::make_pair(std::string("TS Desk"), std::string("RL Desk")));
}

TEST(ConfiguredPhoneLabel, StoresTheCleanedTextAndClearsOnNothing) {
  ConfiguredPhoneLabel label;
  EXPECT_EQ(configured_phone_label(label), std::nullopt);
  set_configured_phone_label(label, " My Desk.home ");
  EXPECT_EQ(configured_phone_label(label), "My Desk");
  // Text that cleans to nothing empties the slot; it does not leave the earlier "My Desk" in
  // place.
  set_configured_phone_label(label, "***");
  EXPECT_EQ(configured_phone_label(label), std::nullopt);
}

// The label comes from the given text if it cleans to something, then from the configured slot,
// then from the computer.
TEST(LinkWithPhoneLabel, RebuildsTheQueryWithOneHost) {
  const ComputerLabel computer = [] { return std::string("Desk PC"); };
  ConfiguredPhoneLabel none;
  ConfiguredPhoneLabel configured;
  configured.set("Home Box");
  struct Row {
    const char* link;
    const char* text;
    const ConfiguredPhoneLabel* slot;
    const char* out;
  };
  // Old host parameters are removed wherever they stand and one is added at the end of the query,
  // ahead of any fragment. Other parameters are decoded and written again, so "a%20b+c" comes out
  // as "a+b+c". Text that is no URL is returned as it came.
  const Row rows[] = {
      {"https://pc7.tail.ts.net/?pair=abc&host=old", "New Name", &none, "https://pc7.tail.ts.net/?pair=abc&host=New+Name"},
      {"https://pc7.tail.ts.net/?host=old&pair=abc&host=older", "x", &none, "https://pc7.tail.ts.net/?pair=abc&host=x"},
      {"https://pc7.tail.ts.net/?pair=a%20b+c", "x", &none, "https://pc7.tail.ts.net/?pair=a+b+c&host=x"},
      {"https://pc7.tail.ts.net/", "", &configured, "https://pc7.tail.ts.net/?host=Home+Box"},
      {"https://pc7.tail.ts.net/#frag", "!!", &none, "https://pc7.tail.ts.net/?host=Desk+PC#frag"},
      {"https://pc7.tail.ts.net/p?via=relay#f", "Box", &configured, "https://pc7.tail.ts.net/p?via=relay&host=Box#f"},
      {"not a url at all", "Box", &configured, "not a url at all"},
      {"", "Box", &configured, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(link_with_phone_label(row.link, row.text, *row.slot, computer), row.out) << row.link;
}

}  // namespace
}  // namespace vessarin::remote::mod
