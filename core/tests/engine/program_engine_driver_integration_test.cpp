// The headless driver builds its engine from the operator's settings as the
// window does: a relative sandbox grant folder in settings.json is refused
// with a notice naming it, and the command still runs.
#include <gtest/gtest.h>

#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace program_engine_driver_test {

namespace stdfs = std::filesystem;

TEST(ProgramEngineDriver, ARelativeGrantFolderOfTheSettingsIsRefusedWithANotice) {
  testing::TempDir dir{"vessarin-driver-grants"};
  const stdfs::path config = dir.path() / "config";
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(config / "vessarin");
  stdfs::create_directories(ws);
  testing::write_text(config / "vessarin" / "settings.json",
                      R"({"sandbox_grant_dirs": ["/srv/cache", "build/out"]})");

  const auto ran = testing::run_driver_command(config, {"roster", "list", "--workspace", ws.string()});
  ASSERT_EQ(ran.code, std::optional<int>(0)) << ran.err;
  EXPECT_NE(ran.err.find("The sandbox grant folder \"build/out\" in your settings is not an absolute path, so the "
                         "sandbox does not grant it."),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.err.find("/srv/cache"), std::string::npos) << ran.err;
}

}  // namespace program_engine_driver_test
}  // namespace vessarin::engine
