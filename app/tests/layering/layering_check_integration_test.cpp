// The window's layering table (app/layers.cmake) under the include check
// (cmake/CheckLayering.cmake), run by cmake with the options the build gives
// it, on small trees made for each case: the window's own sources are checked
// by the CTest test app_layering, these cases show the table and the check
// tell allowed includes from refused ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/layering_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin {
namespace {

namespace fs = std::filesystem;
using testing::TreeFiles;

// One tree and the verdict the check must give on it. A passing case leaves expected empty; a
// refused one gives the messages word for word, file and line included, so adding a line above an
// include in files shifts the number expected here.
struct Case {
  const char* name;
  TreeFiles files;  // relative to the case folder, beside the clean tree
  bool passes;
  std::vector<std::string> expected;  // lines the output must hold
};

std::string includes(std::initializer_list<const char*> paths) { return testing::include_lines(paths); }

// A window tree whose every include is allowed: each area reaching down, the
// toolkit's headers (outside the view model), an engine header whose folder shares its name with a
// window area, and the agent panel's subfolders including each other.
TreeFiles clean_tree() {
  return {
      {"core/src/markdown/document.hpp", "#pragma once\n"},
      {"companion/src/server/http.hpp", "#pragma once\n"},
      {"app/src/ui/context.hpp", "#pragma once\n#include <imgui.h>\n" + includes({"markdown/document.hpp"})},
      {"app/src/widgets/chips.hpp", "#pragma once\n" + includes({"ui/context.hpp"})},
      {"app/src/view_model/rows.hpp", "#pragma once\n#include <string>\n" + includes({"markdown/document.hpp"})},
      {"app/src/markdown/viewer.hpp",
       "#pragma once\n" + includes({"widgets/chips.hpp", "markdown/document.hpp", "view_model/rows.hpp"})},
      {"app/src/markdown/viewer.cpp", includes({"markdown/viewer.hpp", "ui/context.hpp"})},
      {"app/src/tool_cards/card_frame.cpp", includes({"markdown/viewer.hpp", "widgets/chips.hpp"})},
      {"app/src/agent_panel/agent_panel.hpp", "#pragma once\n" + includes({"tool_cards/card_frame.hpp"})},
      {"app/src/tool_cards/card_frame.hpp", "#pragma once\n"},
      {"app/src/agent_panel/transcript/rows.cpp", includes({"agent_panel/agent_panel.hpp", "widgets/chips.hpp"})},
      {"app/src/agent_panel/agent_panel.cpp", includes({"agent_panel/transcript/rows.hpp"})},
      {"app/src/agent_panel/transcript/rows.hpp", "#pragma once\n"},
      {"app/src/account_manager/dialog.cpp", includes({"widgets/chips.hpp"})},
      {"app/src/main/app.cpp", includes({"account_manager/dialog.hpp", "agent_panel/agent_panel.hpp", "codec/palette.hpp",
                                         "theme/visuals.hpp", "ui/context.hpp"})},
      {"app/probe/scene.cpp", includes({"main/app.hpp", "ui/context.hpp"})},
  };
}

TreeFiles with(const TreeFiles& more) { return testing::with_files(clean_tree(), more); }

// Each case starts from the clean tree and adds or replaces only the files it is about. As the
// first case shows that the clean tree passes, a refusal in a later one comes from those files.
std::vector<Case> cases() {
  return {
      {"allowed includes pass", clean_tree(), true, {}},
      {"an include within one area passes",
       with({{"app/src/markdown/table.cpp", includes({"markdown/viewer.hpp", "table.hpp"})},
             {"app/src/markdown/table.hpp", "#pragma once\n"},
             {"app/src/agent_panel/focus/group.cpp", includes({"agent_panel/transcript/rows.hpp"})}}),
       true,
       {}},
      {"an upward include is refused",
       with({{"app/src/markdown/viewer.cpp", includes({"markdown/viewer.hpp", "main/app.hpp"})},
             {"app/src/main/app.hpp", "#pragma once\n"}}),
       false,
       {"app/src/markdown/viewer.cpp:2: area markdown may not include main (main/app.hpp)",
        "1 layering violation(s)"}},
      {"a shared piece reaching into a feature is refused",
       with({{"app/src/tool_cards/card_frame.cpp", includes({"widgets/chips.hpp", "agent_panel/transcript/rows.hpp"})},
             {"app/src/widgets/chips.cpp", includes({"tool_cards/card_frame.hpp"})}}),
       false,
       {"app/src/tool_cards/card_frame.cpp:2: area tool_cards may not include agent_panel "
        "(agent_panel/transcript/rows.hpp)",
        "app/src/widgets/chips.cpp:1: area widgets may not include tool_cards (tool_cards/card_frame.hpp)",
        "2 layering violation(s)"}},
      {"an include between sibling areas is refused",
       with({{"app/src/codec/palette.cpp", includes({"theme/visuals.hpp"})},
             {"app/src/theme/visuals.hpp", "#pragma once\n"}}),
       false,
       {"app/src/codec/palette.cpp:1: area codec may not include theme (theme/visuals.hpp)"}},
      {"the view model includes neither the toolkit nor a drawing area",
       with({{"app/src/view_model/rows.cpp", "#include <imgui.h>\n" + includes({"ui/context.hpp", "view_model/rows.hpp"})},
             {"app/src/view_model/gl.hpp", "#pragma once\n#include <SDL2/SDL.h>\n"}}),
       false,
       {"app/src/view_model/gl.hpp:2: area view_model may not include the window's ImGui/SDL/GL headers "
        "(<SDL2/SDL.h>)",
        "app/src/view_model/rows.cpp:1: area view_model may not include the window's ImGui/SDL/GL headers "
        "(<imgui.h>)",
        "app/src/view_model/rows.cpp:2: area view_model may not include ui (ui/context.hpp)",
        "3 layering violation(s)"}},
      {"a folder in no area is refused",
       with({{"app/src/stray/loose.cpp", includes({"ui/context.hpp"})}}),
       false,
       {"app/src/stray/loose.cpp:1: folder stray is in no area of app/layers.cmake"}},
      {"the companion's sources are never included",
       with({{"app/src/ui/context.cpp", includes({"server/http.hpp"})},
             {"app/probe/scene.cpp", includes({"server/http.hpp"})}}),
       false,
       {"app/src/ui/context.cpp:1: the window may not include the companion (server/http.hpp)",
        "app/probe/scene.cpp:1: the window may not include the companion (server/http.hpp)",
        "2 layering violation(s)"}},
      {"the areas declared COMPANION and their tests include the companion, no other area or test",
       with({{"app/src/main/phone.cpp", includes({"server/http.hpp", "ui/context.hpp"})},
             {"app/src/main/docks/pass.cpp", includes({"server/http.hpp"})},
             {"app/src/phone_companion/feature.cpp", includes({"server/http.hpp"})},
             {"app/src/cloud_account/account.cpp", includes({"server/http.hpp"})},
             {"app/tests/main/phone_test.cpp", includes({"server/http.hpp", "main/app.hpp"})},
             {"app/tests/phone_companion/feature_test.cpp", includes({"server/http.hpp"})},
             {"app/tests/agent_panel/panel_test.cpp", includes({"server/http.hpp"})},
             {"app/src/agent_panel/phone.cpp", includes({"server/http.hpp"})},
             {"app/src/connect_phone/dialog.cpp", includes({"server/http.hpp"})}}),
       false,
       {"app/src/agent_panel/phone.cpp:1: the window may not include the companion (server/http.hpp)",
        "app/src/connect_phone/dialog.cpp:1: the window may not include the companion (server/http.hpp)",
        "app/tests/agent_panel/panel_test.cpp:1: the window may not include the companion (server/http.hpp)",
        "3 layering violation(s)"}},
      {"an area below a COMPANION area may not include it",
       with({{"app/src/connect_phone/dialog.cpp", includes({"phone_companion/phone_feature.hpp"})},
             {"app/src/phone_companion/phone_feature.hpp", "#pragma once\n"}}),
       false,
       {"app/src/connect_phone/dialog.cpp:1: area connect_phone may not include phone_companion "
        "(phone_companion/phone_feature.hpp)",
        "1 layering violation(s)"}},
  };
}

// Gives an empty string when the file cannot be opened, without an error of its own; the callers
// notice through the ASSERT_NE on the table's text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options app/CMakeLists.txt gives the check.
testing::LayeringRun run_check(const fs::path& root) {
  // Every path lies under root, so a run judges the case's tree and the table copied into it.
  // SUBJECT and FOREIGN_NAME come back in the messages ("the window may not include the
  // companion"), so rewording them here breaks the expected lines. EXTRA_DIRS carries two folders
  // in one argument, joined by "|", since cmake takes ";" as its own list separator. Only the
  // COMPANION case puts files in app/tests, yet the option names that folder in every run.
  return testing::run_layering_check({"-DSOURCE_DIR=" + (root / "app/src").string(),
                                      "-DLAYERS=" + (root / "app/layers.cmake").string(),
                                      "-DSUBJECT=the window",
                                      "-DFOREIGN_DIRS=" + (root / "companion/src").string(),
                                      "-DFOREIGN_NAME=the companion",
                                      "-DOUTSIDE_DIRS=" + (root / "core/src").string(),
                                      "-DGUI_ALLOWED=ON",
                                      "-DEXTRA_DIRS=" + (root / "app/probe").string() + "|" +
                                          (root / "app/tests").string()});
}

TEST(AppLayeringCheck, TheWindowsTableTellsAllowedIncludesFromRefusedOnes) {
  // The table is the real one from the source tree, not a copy kept for the test, so an edit to
  // app/layers.cmake that changes what an area may include shows up in these cases.
  const std::string table = read_file(testing::source_dir() / "app/layers.cmake");
  // Stops before the loop if the table could not be read or has no main area; otherwise every case
  // would run against a useless table and fail with misleading messages.
  ASSERT_NE(table.find("vessarin_area(main"), std::string::npos);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, made inside the loop, so files of one case cannot add violations
    // to the count of the next.
    testing::TempDir dir("vessarin-app-layering");
    // The table goes to app/layers.cmake in the tree, the same path run_check passes as LAYERS;
    // the two have to change together.
    testing::write_layering_tree(dir.path(), c.files, "app/layers.cmake", table);
    testing::expect_layering_run(run_check(dir.path()), c.passes, c.expected);
  }
}

// The chat view lies below the agent panel and reaches it only through the
// host it declares: an include of agent_panel.hpp planted in one of its files
// fails the check, naming the file and line, and the same tree passes again
// once the include is taken out.
TEST(AppLayeringCheck, AnIncludeOfThePanelPlantedInTheChatViewFailsUntilItIsReverted) {
  const std::string table = read_file(testing::source_dir() / "app/layers.cmake");
  // Without a chat_view area the planted include could not be refused with the message expected
  // below, so the test ends here instead.
  ASSERT_NE(table.find("vessarin_area(chat_view"), std::string::npos);
  const std::string row = includes({"chat_view/transcript/rows.hpp", "chat_parts/chat.hpp"});
  // Kept relative because it serves twice: as the key of the file in the tree, and joined to the
  // temporary folder when the file is rewritten.
  const fs::path planted_in = "app/src/chat_view/transcript/rows.cpp";
  testing::TempDir dir("vessarin-app-layering");
  // panel_chat_view_host.cpp in agent_panel includes both the host's header and the panel, so the
  // allowed direction is in the tree through all three runs.
  testing::write_layering_tree(
      dir.path(),
      with({{"app/src/chat_parts/chat.hpp", "#pragma once\n"},
            {"app/src/chat_view/chat_view_host.hpp", "#pragma once\n" + includes({"chat_parts/chat.hpp"})},
            {"app/src/chat_view/transcript/rows.hpp", "#pragma once\n" + includes({"chat_view/chat_view_host.hpp"})},
            {planted_in.string(), row},
            {"app/src/agent_panel/panel_chat_view_host.cpp",
             includes({"chat_view/chat_view_host.hpp", "agent_panel/agent_panel.hpp"})}}),
      "app/layers.cmake", table);
  {
    // The baseline: with this run passing, the next failure can only come from the planted line.
    SCOPED_TRACE("before");
    testing::expect_layering_run(run_check(dir.path()), true, {});
  }
  {
    SCOPED_TRACE("planted");
    testing::write_tree_file(dir.path() / planted_in, row + includes({"agent_panel/agent_panel.hpp"}));
    testing::expect_layering_run(run_check(dir.path()), false,
                                 {"app/src/chat_view/transcript/rows.cpp:3: area chat_view may not include "
                                  "agent_panel (agent_panel/agent_panel.hpp)",
                                  "1 layering violation(s)"});
  }
  {
    SCOPED_TRACE("reverted");
    // Puts back exactly the text of the first run, in the same folder, so this also shows that a
    // refused run leaves nothing behind that fails the next one.
    testing::write_tree_file(dir.path() / planted_in, row);
    testing::expect_layering_run(run_check(dir.path()), true, {});
  }
}

}  // namespace
}  // namespace vessarin
