// The About page's update row over the seven update states: when the check
// can be clicked, when "Download & restart" shows, the texts and colours.
#include <gtest/gtest.h>

#include "update/updates_feature.hpp"

namespace vessarin::app::updates {
namespace {

// The cases pair a state with the whole look expected of it. The check is disabled in exactly the
// three busy states, Checking, Downloading and Installing, and the download shows in Available
// alone.
TEST(UpdateRowLook, TheSevenStates) {
  struct Case {
    UpdateState state;
    bool check_enabled;
    bool download_shown;
    std::string text;
    std::optional<ui::Color32> colour;
  };
  // Only Available and the failure carry a colour; nullopt means the look sets none. The
  // comparison is exact, so a changed shade in update_row_look has to change here too.
  const ui::Color32 green = ui::Color32::rgb(57, 217, 138);
  const ui::Color32 red = ui::Color32::rgb(208, 87, 87);
  for (const Case& c : {
           Case{{UpdateStatus::Idle, ""}, true, false, "", std::nullopt},
           Case{{UpdateStatus::Checking, ""}, false, false, "Checking\xE2\x80\xA6", std::nullopt},
           Case{{UpdateStatus::UpToDate, ""}, true, false, "Up to date.", std::nullopt},
           Case{{UpdateStatus::Available, ""}, true, true, "Update available.", green},
           Case{{UpdateStatus::Downloading, ""}, false, false, "Downloading\xE2\x80\xA6", std::nullopt},
           Case{{UpdateStatus::Installing, ""}, false, false, "Installing\xE2\x80\xA6", std::nullopt},
           Case{UpdateState::failed("No update feed is set for this build."), true, false,
                "Update failed: No update feed is set for this build.", red},
       }) {
    // The texts differ from case to case, so the trace tells which state failed.
    SCOPED_TRACE(c.text);
    const UpdateRowLook look = update_row_look(c.state);
    EXPECT_EQ(look.check_enabled, c.check_enabled);
    EXPECT_EQ(look.download_shown, c.download_shown);
    // For a failure the text is "Update failed: " followed by the reason held in the state.
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.colour, c.colour);
  }
}

}  // namespace
}  // namespace vessarin::app::updates
