// The include layering check (cmake/CheckLayering.cmake) run by cmake on small
// trees made for each case: the engine's own sources are checked by the CTest
// test core_layering, these cases show the checker itself tells good from bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/layering_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin {
namespace {

namespace fs = std::filesystem;
using testing::TreeFiles;

// Three areas bottom to top: base, middle (uses base), top (uses middle), and
// side (uses base), which middle and top know nothing of.
constexpr const char* kTable = R"(
vessarin_area(base   FOLDER base)
vessarin_area(middle FOLDER mid/dle DEPENDS base)
vessarin_area(top    FOLDER top     DEPENDS middle)
vessarin_area(side   FOLDER side    DEPENDS base)
)";

struct Case {
  const char* name;
  TreeFiles files;                           // relative to the case folder
  std::string extra_table;                   // appended to kTable
  bool passes;
  std::vector<std::string> expected;         // lines the output must hold
};

const TreeFiles kCleanTree = {
    {"core/src/base/text.hpp", "#pragma once\n#include <string>\n"},
    {"core/src/base/text.cpp", "#include \"base/text.hpp\"\n"},
    {"core/src/mid/dle/words.hpp", "#pragma once\n#include \"base/text.hpp\"\n"},
    {"core/src/mid/dle/words.cpp", "#include \"mid/dle/words.hpp\"\n#include \"base/text.hpp\"\n"},
    // Reaching two areas down goes through middle.
    {"core/src/top/page.cpp", "#include \"mid/dle/words.hpp\"\n  #  include \"base/text.hpp\"\n"},
    {"core/src/side/note.cpp", "#include \"base/text.hpp\"\n#include \"note_local.hpp\"\n"},
    {"core/src/side/note_local.hpp", "#pragma once\n"},
    {"app/src/ui/view.hpp", "#pragma once\n"},
};

TreeFiles with(const TreeFiles& files, const TreeFiles& more) { return testing::with_files(files, more); }

const std::string kUpward = "#include \"base/text.hpp\"\n// the next line reaches up\n#include \"top/page.hpp\"\n";

std::vector<Case> cases() {
  return {
      {"clean tree passes", kCleanTree, "", true, {}},
      {"upward include fails",
       with(kCleanTree, {{"core/src/top/page.hpp", "#pragma once\n"}, {"core/src/base/text.cpp", kUpward}}),
       "",
       false,
       {"core/src/base/text.cpp:3: area base may not include top (top/page.hpp)", "1 layering violation(s)"}},
      {"include between unrelated areas fails",
       with(kCleanTree, {{"core/src/top/page.cpp", "#include \"side/note_local.hpp\"\n"}}),
       "",
       false,
       {"core/src/top/page.cpp:1: area top may not include side (side/note_local.hpp)"}},
      {"listed exception excuses exactly its include",
       with(kCleanTree, {{"core/src/top/page.hpp", "#pragma once\n"},
                         {"core/src/base/text.cpp", kUpward},
                         {"core/src/base/other.cpp", "#include \"top/page.hpp\"\n"}}),
       "vessarin_layering_exception(base/text.cpp top/page.hpp)\n",
       false,
       {"core/src/base/other.cpp:1: area base may not include top (top/page.hpp)", "1 layering violation(s)"}},
      {"exception with nothing left to excuse is a note, not a failure",
       kCleanTree,
       "vessarin_layering_exception(base/text.cpp top/page.hpp)\n",
       true,
       {"note: the layering exception base/text.cpp -> top/page.hpp no longer excuses anything"}},
      {"the window's sources are never included",
       with(kCleanTree, {{"core/src/side/note.cpp", "#include \"ui/view.hpp\"\n"}}),
       "",
       false,
       {"core/src/side/note.cpp:1: the engine may not include the window or the companion (ui/view.hpp)"}},
      {"toolkit headers are never included",
       with(kCleanTree, {{"core/src/side/note.cpp", "#include <vector>\n#include <imgui.h>\n#include <SDL2/SDL.h>\n"},
                         {"core/tests/side/note_test.cpp", "#include <GL/gl.h>\n"}}),
       "",
       false,
       {"core/src/side/note.cpp:2: the engine may not include the window's ImGui/SDL/GL headers (<imgui.h>)",
        "core/src/side/note.cpp:3: the engine may not include the window's ImGui/SDL/GL headers (<SDL2/SDL.h>)",
        "core/tests/side/note_test.cpp:1: the engine may not include the window's ImGui/SDL/GL headers (<GL/gl.h>)",
        "3 layering violation(s)"}},
      {"a folder in no area fails",
       with(kCleanTree, {{"core/src/stray/loose.cpp", "\n"}}),
       "",
       false,
       {"core/src/stray/loose.cpp:1: folder stray is in no area of core/layers.cmake"}},
      {"a table entry depending on an area above it fails",
       kCleanTree,
       "vessarin_area(low FOLDER low DEPENDS base later)\nvessarin_area(later FOLDER later)\n",
       false,
       {"vessarin_area(low): 'later' is not an area declared before it"}},
      {"an area without the toolkit depending on one that may use it fails",
       kCleanTree,
       "vessarin_area(plain FOLDER plain NO_GUI)\nvessarin_area(model FOLDER model NO_GUI DEPENDS plain base)\n",
       false,
       {"vessarin_area(model): a NO_GUI area may only depend on NO_GUI areas, and 'base' is not one"}},
  };
}

// The options core/CMakeLists.txt gives the check.
testing::LayeringRun run_check(const fs::path& root) {
  return testing::run_layering_check({"-DSOURCE_DIR=" + (root / "core/src").string(),
                                      "-DLAYERS=" + (root / "core/layers.cmake").string(),
                                      "-DFOREIGN_DIRS=" + (root / "app/src").string(),
                                      "-DEXTRA_DIRS=" + (root / "core/tests").string()});
}

TEST(LayeringCheck, TellsAllowedIncludesFromViolations) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("vessarin-layering");
    testing::write_layering_tree(dir.path(), c.files, "core/layers.cmake", std::string(kTable) + c.extra_table);
    testing::expect_layering_run(run_check(dir.path()), c.passes, c.expected);
  }
}

}  // namespace
}  // namespace vessarin
