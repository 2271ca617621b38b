// A settings file kept in memory: saves succeed and write nothing, so the
// file on disk stays as it was (screenshot mode's fixture values never reach
// it).
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::settings {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;

TEST(SettingsInMemory, SavesWriteNothingOnceKeptInMemory) {
  TempDir dir;
  SettingsFile file(dir.path(), nullptr);
  Settings s;
  s.recents = {"/home/me/real"};
  ASSERT_TRUE(s.save(file).ok());
  const std::string before = read_text(dir.path() / "settings.json");
  ASSERT_NE(before.find("/home/me/real"), std::string::npos);

  file.keep_in_memory();
  EXPECT_TRUE(file.in_memory_only());
  s.recents = {"/home/me/projects/acme-web"};
  s.tab = SidebarTab::Skills;
  EXPECT_TRUE(s.save(file).ok());
  file.request_save();
  file.save_if_pending(s);
  EXPECT_EQ(read_text(dir.path() / "settings.json"), before);
}

TEST(SettingsInMemory, NothingIsMadeWhereNoFileWasYet) {
  TempDir dir;
  SettingsFile file(dir.path() / "config", nullptr);
  file.keep_in_memory();
  EXPECT_TRUE(Settings{}.save(file).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

}  // namespace
}  // namespace vessarin::settings
