// The fake that tests of the code around updating stand in for the installed
// copy's framework: it answers what was set and keeps what it was handed.
#include <gtest/gtest.h>

#include "support/fake_update_framework.hpp"

namespace vessarin::testing {
namespace {

TEST(FakeUpdateFramework, AnswersAsSetAndRecordsTheHandOver) {
  FakeUpdateFramework fake;
  update::UpdateFramework& framework = fake;
  fake.pending = std::optional<update::PendingPackage>{update::PendingPackage{"0.2.11", "/p/v.zip"}};
  auto pending = framework.pending_package();
  ASSERT_TRUE(pending && *pending);
  EXPECT_TRUE(framework.wait_exit_then_apply(**pending, 77));
  EXPECT_EQ(fake.handed_pid, 77u);
  EXPECT_EQ(fake.handed_package->file, "/p/v.zip");
  fake.installed = Error("no VERSION");
  EXPECT_FALSE(framework.installed_version());
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"pending", "apply", "installed"}));
}

}  // namespace
}  // namespace vessarin::testing
