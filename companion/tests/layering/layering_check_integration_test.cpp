// The companion's layering table (companion/layers.cmake) under the include
// check (cmake/CheckLayering.cmake), run by cmake with the options the build
// gives it, on small trees made for each case: the companion's own sources are
// checked by the CTest test companion_layering, these cases show the table and
// the check tell allowed includes from refused ones.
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

// Runs a table of include scenarios through the layering check, with a fresh temporary tree for
// each row. A row lays a few extra files over a tree that passes by itself, so a refusal comes
// from what the row adds. The test reads the layer table once from the source directory, writes
// its text into every tree beside the row's files, runs the check on that tree's own paths and
// holds the result against the row's outcome and lines. Rows share only the table text, so they
// can be reordered or extended freely.
struct Case {
  const char* name;
  TreeFiles files;  // relative to the case folder, beside the clean tree
  // A refused row also gives expected lines, so a run that fails for some unrelated reason does
  // not satisfy it.
  bool passes;
  std::vector<std::string> expected;  // lines the output must hold
};

std::string includes(std::initializer_list<const char*> paths) { return testing::include_lines(paths); }

// A companion tree whose every include is allowed: each area reaching down,
// engine headers, the devserver on everything, and tests including any area.
TreeFiles clean_tree() {
  // The refused rows need this tree to stay free of violations, since the totals they expect count
  // only the files they add. A new entry here that breaks the table would fail those rows as well
  // as the first one.
  return {
      {"core/src/util/text.hpp", "#pragma once\n"},
      {"core/src/remote/event_channel.hpp", "#pragma once\n"},
      {"app/src/main/app.hpp", "#pragma once\n"},
      {"companion/src/cloud/cloud_client.hpp", "#pragma once\n" + includes({"util/text.hpp"})},
      {"companion/src/phone/router.hpp", "#pragma once\n" + includes({"util/text.hpp"})},
      {"companion/src/phone/client_frame.hpp", "#pragma once\n"},
      {"companion/src/webpush/push_routes.hpp",
       "#pragma once\n" + includes({"phone/router.hpp", "phone/client_frame.hpp"})},
      {"companion/src/webpush/push_store.hpp", "#pragma once\n"},
      {"companion/src/server/hub.hpp",
       "#pragma once\n" + includes({"phone/client_frame.hpp", "remote/event_channel.hpp"})},
      {"companion/src/server/phone_server.cpp",
       includes({"server/hub.hpp", "webpush/push_routes.hpp", "webpush/push_store.hpp"})},
      {"companion/src/devserver/watch_controls.hpp", "#pragma once\n" + includes({"server/hub.hpp"})},
      {"companion/src/devserver/phone_devserver.cpp",
       includes({"cloud/cloud_client.hpp", "devserver/watch_controls.hpp", "server/phone_server.hpp"})},
      {"companion/src/server/phone_server.hpp", "#pragma once\n"},
      {"companion/tests/phone/router_test.cpp",
       includes({"phone/router.hpp", "server/hub.hpp", "devserver/watch_controls.hpp"})},
  };
}

// The paths the rows add are all new to the clean tree, so they extend it and replace none of its
// files.
TreeFiles with(const TreeFiles& more) { return testing::with_files(clean_tree(), more); }

std::vector<Case> cases() {
  return {
      {"allowed includes pass", clean_tree(), true, {}},
      {"the phone's frames reaching up into the server are refused",
       with({{"companion/src/phone/router.cpp",
              includes({"phone/router.hpp", "server/hub.hpp"})}}),
       false,
       {"companion/src/phone/router.cpp:2: area phone may not include server (server/hub.hpp)",
        "1 layering violation(s)"}},
      {"web push reaching into the server's hub is refused",
       with({{"companion/src/webpush/push_routes.cpp",
              includes({"webpush/push_routes.hpp", "server/hub.hpp"})},
             {"companion/src/webpush/push_hooks.cpp", includes({"devserver/watch_controls.hpp"})}}),
       false,
       {"companion/src/webpush/push_routes.cpp:2: area webpush may not include server (server/hub.hpp)",
        "companion/src/webpush/push_hooks.cpp:1: area webpush may not include devserver "
        "(devserver/watch_controls.hpp)",
        "2 layering violation(s)"}},
      {"the cloud client and the phone's frames know nothing of each other",
       with({{"companion/src/cloud/cloud_client.cpp", includes({"phone/router.hpp"})},
             {"companion/src/phone/router.cpp", includes({"cloud/cloud_client.hpp"})}}),
       false,
       {"companion/src/cloud/cloud_client.cpp:1: area cloud may not include phone (phone/router.hpp)",
        "companion/src/phone/router.cpp:1: area phone may not include cloud (cloud/cloud_client.hpp)",
        "2 layering violation(s)"}},
      {"the window's sources are never included, not even by the tests",
       with({{"companion/src/server/session.cpp", includes({"main/app.hpp"})},
             {"companion/tests/server/session_test.cpp", includes({"main/app.hpp"})}}),
       false,
       {"companion/src/server/session.cpp:1: the companion may not include the window (main/app.hpp)",
        "companion/tests/server/session_test.cpp:1: the companion may not include the window (main/app.hpp)",
        "2 layering violation(s)"}},
      {"the toolkit's headers are never included",
       with({{"companion/src/devserver/watch_controls.cpp", "#include <imgui.h>\n"}}),
       false,
       {"companion/src/devserver/watch_controls.cpp:1: the companion may not include the window's ImGui/SDL/GL "
        "headers (<imgui.h>)"}},
      {"a folder in no area is refused",
       with({{"companion/src/relay/link.cpp", includes({"util/text.hpp"})}}),
       false,
       {"companion/src/relay/link.cpp:1: folder relay is in no area of companion/layers.cmake"}},
  };
}

// A file that cannot be opened gives an empty string and no error, so the caller has to look at
// the content before relying on it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options companion/CMakeLists.txt gives the check.
testing::LayeringRun run_check(const fs::path& root) {
  // Every path lies under the case folder, so the check looks at that tree and not at the
  // companion's own sources. The two names are the words the messages use, as in "the companion
  // may not include the window". Headers under core/src are allowed and those under app/src are
  // refused, for the tests too.
  return testing::run_layering_check({"-DSOURCE_DIR=" + (root / "companion/src").string(),
                                      "-DLAYERS=" + (root / "companion/layers.cmake").string(),
                                      "-DSUBJECT=the companion",
                                      "-DFOREIGN_DIRS=" + (root / "app/src").string(),
                                      "-DFOREIGN_NAME=the window",
                                      "-DOUTSIDE_DIRS=" + (root / "core/src").string(),
                                      "-DEXTRA_DIRS=" + (root / "companion/tests").string(),
                                      "-DREPORT_ROOT=" + root.string()});
}

TEST(CompanionLayeringCheck, TheCompanionsTableTellsAllowedIncludesFromRefusedOnes) {
  const std::string table = read_file(testing::source_dir() / "companion/layers.cmake");
  // Stops before the first row if the table was not read or lacks this area; otherwise each row
  // would fail with output that hides the cause.
  ASSERT_NE(table.find("vessarin_area(devserver"), std::string::npos);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that one row's offending files cannot add to the next row's
    // violations.
    testing::TempDir dir("vessarin-companion-layering");
    testing::write_layering_tree(dir.path(), c.files, "companion/layers.cmake", table);
    testing::expect_layering_run(run_check(dir.path()), c.passes, c.expected);
  }
}

}  // namespace
}  // namespace vessarin
