// The automations file's acceptance through the engine's store: a file the
// program creates is accepted, its own saves keep an accepted file accepted,
// a save over a file that was never accepted leaves it waiting, and another
// writer's edit makes it wait again.
#include <gtest/gtest.h>

#include <fstream>

#include "brain/base/automation_store.hpp"
#include "brain/base/automations.hpp"
#include "engine/automation_acceptance.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace {

class AutomationAcceptance : public ::testing::Test {
 protected:
  std::vector<brain::Automation> list(std::string prompt) {
    brain::Automation a;
    a.id = "auto_1";
    a.title = "Nightly";
    a.prompt = std::move(prompt);
    a.schedule = brain::ScheduleEvery{60};
    a.created_at = "2026-01-01T00:00:00.000Z";
    return {a};
  }
  bool accepted() const { return automations_file_accepted(accepted_, ws_.path()); }

  testing::TempDir ws_{"automation-acceptance-ws"};
  testing::TempDir store_dir_{"automation-acceptance-store"};
  testing::SteppedClock clock_{1};
  workspace::AcceptedFiles accepted_ = workspace::AcceptedFiles::in_folder(store_dir_.path());
  AcceptedAutomationStore store_{std::make_shared<brain::FileAutomationStore>(clock_), accepted_, clock_};
};

TEST_F(AutomationAcceptance, TheProgramsOwnSavesKeepTheFileAccepted) {
  EXPECT_TRUE(accepted());  // no file yet
  ASSERT_TRUE(store_.save_automations(ws_.path(), list("one")).ok());
  EXPECT_TRUE(accepted());
  ASSERT_TRUE(store_.save_automations(ws_.path(), list("two")).ok());
  EXPECT_TRUE(accepted());
  // Another writer's edit: the file waits, and the program's next save
  // does not accept it on the operator's behalf.
  std::ofstream(ws_.path() / kAutomationsRelative, std::ios::app) << " ";
  EXPECT_FALSE(accepted());
  ASSERT_TRUE(store_.save_automations(ws_.path(), list("three")).ok());
  EXPECT_FALSE(accepted());
}

TEST_F(AutomationAcceptance, ACopiedInFileStaysUnacceptedThroughASave) {
  ASSERT_TRUE(brain::save_automations(ws_.path(), list("from the clone"), clock_).ok());
  EXPECT_FALSE(accepted());
  ASSERT_TRUE(store_.save_automations(ws_.path(), list("added by an agent")).ok());
  EXPECT_FALSE(accepted());
  // Without a store nothing is accepted.
  EXPECT_TRUE(write_automations_keeping_acceptance(nullptr, ws_.path(), clock_, [] { return Status{}; }).ok());
  EXPECT_FALSE(accepted());
}

}  // namespace
}  // namespace vessarin::engine
