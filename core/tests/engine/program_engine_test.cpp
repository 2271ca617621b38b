// What a program's engine takes from outside (engine/program_engine.hpp): the
// operator's settings and start-up values go in through the options, the
// same way in the window and the driver.
#include "engine/program_engine.hpp"

#include <gtest/gtest.h>

#include "agent/phone_notify/phone_notify.hpp"
#include "agent/vessarin/dispatch_launcher.hpp"
#include "app_start/process_values.hpp"
#include "engine/capabilities.hpp"
#include "credentials/secret_store.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace {

namespace stdfs = std::filesystem;

TEST(ProgramEngine, TheSettingsGrantFoldersGoInAndARelativeOneIsRefusedWithANotice) {
  std::vector<std::string> notices;
  ProgramEngineSetup setup;
  setup.notices = NoticeSink([&](const std::string& text) { notices.push_back(text); });
  settings::Settings settings;
  settings.sandbox_grant_dirs = {"/srv/cache", "build/out", "/home/op/data"};
  // This step also brings in the operator's global brain folder, checked at the end of the test;
  // the next test leaves it out and gets none.
  use_operator_settings(setup, settings);

  EngineOptions options = program_engine_options(std::move(setup));
  options.sandbox_grants_record = std::nullopt;
  // The relative folder sat between the two absolute ones, so this also shows that dropping it
  // keeps the order of the rest.
  const std::vector<stdfs::path> absolute{"/srv/cache", "/home/op/data"};
  EXPECT_EQ(options.sandbox_grant_dirs, absolute);
  EXPECT_EQ(notices, (std::vector<std::string>{"The sandbox grant folder \"build/out\" in your settings is not an "
                                               "absolute path, so the sandbox does not grant it."}));

  // The options are moved from here on, so the checks on them have to come first. The engine's
  // sandbox is then asked for its own list, to show that the folders arrived there.
  auto created = Engine::create(std::move(options));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ((*created)->sandbox().grants().extra_dirs(), absolute);
  EXPECT_EQ((*created)->global_brain(), app_start::operator_global_brain_dir());
}

TEST(ProgramEngine, TheEngineOwnsTheStoreTheProgramMadeFirstAndHasNoGlobalBrainUnlessGiven) {
  testing::TempDir dir;
  auto store = std::make_unique<credentials::SecretStore>(
      credentials::SecretStoreOptions{dir.path() / "config", nullptr, nullptr, NoticeSink([](const std::string&) {})});
  ASSERT_TRUE(store->write_file_entry("relay", "k-1"));
  // The address is taken before the store is moved into the setup. Comparing it with the engine's
  // store later proves that it is the same object and not a second one opened on the same folder.
  const credentials::SecretStore* made = store.get();
  ProgramEngineSetup setup;
  setup.secrets = std::move(store);
  EngineOptions options = program_engine_options(std::move(setup));
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(&(*created)->secrets(), made);
  EXPECT_EQ((*created)->secrets().get("relay"), std::optional<std::string>("k-1"));
  EXPECT_EQ((*created)->global_brain(), std::nullopt);
}

// A launcher that starts nothing: the catalogue only asks whether one is there.
class NoDispatch final : public agent::vessarin::DispatchLauncher {
 public:
  // An error here means that a dispatch actually attempted would not pass for a success.
  Result<std::string> launch(const agent::RunContext&, std::string_view, std::string_view) override {
    return Error("not in this test");
  }
};

TEST(ProgramEngine, DispatchIsOfferedOnlyWithTheWindowsLauncher) {
  ProgramEngineSetup driver;
  // A default setup has no launcher, as in the driver, so the tool is withheld.
  EXPECT_TRUE(tool_withheld("Dispatch", services_of(program_engine_options(std::move(driver)))));
  ProgramEngineSetup window;
  window.dispatch_launcher = std::make_shared<NoDispatch>();
  EngineOptions options = program_engine_options(std::move(window));
  EXPECT_FALSE(tool_withheld("Dispatch", services_of(options)));
  EXPECT_NE(options.dispatch_launcher, nullptr);
}

TEST(ProgramEngine, AtStartUpABlankTopicSettingLeavesTheTopicEmpty) {
  vessarin::testing::TempDir tmp;
  const NoticeSink quiet([](const std::string&) {});
  // A setting made up only of spaces and tabs counts as unset, but one with other text is kept
  // exactly: " ops " stays " ops ", with both spaces.
  const struct {
    std::string setting;
    std::optional<std::string> topic;
  } cases[] = {{"", std::nullopt}, {" \t ", std::nullopt}, {"\t\t", std::nullopt}, {" ops ", " ops "}};
  for (const auto& c : cases) {
    settings::Settings settings;
    settings.remote_ntfy_topic = c.setting;
    // Both user folders point at the temporary one, so the operator's own files play no part in
    // the result.
    const auto holders = operator_phone_notify(settings, settings::UserFolders{tmp.path(), tmp.path()}, quiet);
    // The brackets make a blank setting visible in a failure message.
    EXPECT_EQ(holders->ntfy_topic(), c.topic) << "[" << c.setting << "]";
  }
}

}  // namespace
}  // namespace vessarin::engine
