// The whole catalogue, as the model receives it, for each form it takes,
// compared byte for byte with the files in golden/. The files are the
// reviewable record of every name, description and schema text.
//
// After an intended change to a text or to the catalogue's rules, regenerate
// the files and review the diff before committing it:
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_catalogue_tests --gtest_filter='Forms/CatalogueGolden.*'
// (golden/README.md says what each file holds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "catalogue_fixtures.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "support/files.hpp"

namespace vessarin::catalogue {
namespace {

using testing::inputs;
using testing::options;

struct GoldenCase {
  const char* file;
  bool lazy;
  bool unlocked;
  bool mission;
  bool plan;
  ShellKind shell = ShellKind::Bash;
};

const GoldenCase kCases[] = {
    {"lazy.json", true, false, false, false},
    {"lazy_mission.json", true, false, true, false},
    {"lazy_plan.json", true, false, false, true},
    {"lazy_mission_plan.json", true, false, true, true},
    {"full.json", false, false, false, false},
    {"full_plan.json", false, false, false, true},
    {"full_posix_sh.json", false, false, false, false, ShellKind::PosixSh},
};

std::filesystem::path golden_dir() { return vessarin::testing::source_dir() / "core/tests/catalogue/golden"; }

std::string render(const Json& catalogue) { return json::dump_pretty(catalogue) + "\n"; }

using vessarin::testing::read_text;

bool updating() {
  const char* v = std::getenv("VESSARIN_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

class CatalogueGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(CatalogueGolden, MatchesByteForByte) {
  const GoldenCase& c = GetParam();
  const std::string actual = render(build_catalogue(options(c.unlocked, c.mission, c.plan), inputs(c.lazy, c.shell)));
  const auto path = golden_dir() / c.file;
  if (updating()) {
    std::ofstream(path, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << path;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; see the top of this file";
  const std::string expected = read_text(path);
  if (actual != expected) {
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    const std::size_t from = i < 80 ? 0 : i - 80;
    FAIL() << c.file << " differs at byte " << i << "\n--- expected around there:\n"
           << expected.substr(from, 200) << "\n--- actual:\n"
           << actual.substr(from, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CatalogueGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

// Unlocking the deferred tools and switching deferral off give the same
// catalogue, whatever the mission claim says.
TEST(CatalogueForms, UnlockedEqualsDeferralOff) {
  const Json off = build_catalogue(options(false, false, false), inputs(false));
  EXPECT_EQ(render(build_catalogue(options(true, false, false), inputs(true))), render(off));
  EXPECT_EQ(render(build_catalogue(options(true, true, false), inputs(true))), render(off));
  EXPECT_EQ(render(build_catalogue(options(false, true, false), inputs(false))), render(off));
  const Json off_plan = build_catalogue(options(false, false, true), inputs(false));
  EXPECT_EQ(render(build_catalogue(options(true, true, true), inputs(true))), render(off_plan));
}

}  // namespace
}  // namespace vessarin::catalogue
