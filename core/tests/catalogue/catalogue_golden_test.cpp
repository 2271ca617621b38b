// The whole catalogue, as the model receives it, for each form it takes,
// compared byte for byte with the files in golden/. The files are the
// reviewable record of every name, description and schema text.
//
// After an intended change to a text or to the catalogue's rules, regenerate
// the files and review the diff before committing it:
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_catalogue_tests --gtest_filter='Forms/CatalogueGolden.*'
// (golden/README.md says what each file holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    {"full.json", false, false, false, false},
    {"full_plan.json", false, false, false, true},
};

// A form that differs from one of the files above in a few values only: it is
// checked as that file with the values in its table changed, so the file does
// not exist twice and the table says exactly what the form changes.
struct Difference {
  const char* tool;     // the tool's name
  const char* pointer;  // JSON pointer inside the tool's entry
  const char* value;    // the value there in this form, as JSON text
};

struct VariantCase {
  const char* name;
  const char* base;  // golden file the form is compared against
  bool lazy;
  bool unlocked;
  bool mission;
  bool plan;
  ShellKind shell;
  std::vector<Difference> differences;
};

const VariantCase kVariants[] = {
    // In plan mode the mission claim adds nothing to the deferred catalogue.
    {"lazy_mission_plan", "lazy_plan.json", true, false, true, true, ShellKind::Bash, {}},
    // Without bash the shell tool says so and warns of bash-only syntax.
    {"full_posix_sh",
     "full.json",
     false,
     false,
     false,
     false,
     ShellKind::PosixSh,
     {{"Bash", "/function/description",
       R"json("Run a command via /bin/sh (this is POSIX sh, NOT bash — bash wasn't found). Pipelines, heredocs (`<<`), `&&`/`||` and single-quoted strings work, but bash-only syntax does not (arrays, `[[ ]]`, brace expansion like `{a,b}`, process substitution `<(...)`), and `rg` may be absent. For READING or SEARCHING files, always prefer the native Read, Grep, Glob, CodeSearch, RepoMap, and Symbols tools (CodeSearch for conceptual questions; Grep/Symbols for exact identifiers; RepoMap first to orient). Use this tool mainly for builds, tests, and git. `ctest -R` accepts only one test-name filter; for several tests use one shared substring or a regex alternation (e.g. `ctest --test-dir build -R 'catalogue|bridge'`), not multiple names. Default timeout 120s.")json"}}},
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

std::string tool_name(const Json& entry) {
  const Json& named = entry.contains("function") ? entry["function"] : entry;
  return named.value("name", std::string());
}

class CatalogueVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(CatalogueVariant, MatchesItsGoldenWithTheTablesChanges) {
  const VariantCase& c = GetParam();
  const std::string actual = render(build_catalogue(options(c.unlocked, c.mission, c.plan), inputs(c.lazy, c.shell)));
  const auto path = golden_dir() / c.base;
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; see the top of this file";
  auto parsed = json::parse(read_text(path));
  ASSERT_TRUE(parsed) << path;
  Json expected = std::move(*parsed);
  for (const Difference& d : c.differences) {
    SCOPED_TRACE(std::string(d.tool) + d.pointer);
    auto entry = std::find_if(expected.begin(), expected.end(), [&](const Json& e) { return tool_name(e) == d.tool; });
    ASSERT_NE(entry, expected.end()) << c.base << " has no tool " << d.tool;
    const Json::json_pointer pointer(d.pointer);
    ASSERT_TRUE(entry->contains(pointer)) << c.base << ": " << d.tool << " has nothing at " << d.pointer;
    auto value = json::parse(d.value);
    ASSERT_TRUE(value) << "the table's value is not JSON";
    // A difference equal to the base would be a stale entry in the table.
    EXPECT_NE((*entry)[pointer], *value) << "the table repeats " << c.base << "'s own value";
    (*entry)[pointer] = std::move(*value);
  }
  const std::string wanted = render(expected);
  if (actual != wanted) {
    std::size_t i = 0;
    while (i < actual.size() && i < wanted.size() && actual[i] == wanted[i]) ++i;
    const std::size_t from = i < 80 ? 0 : i - 80;
    FAIL() << c.name << " differs from " << c.base << " changed by its table at byte " << i
           << " (update the table, or the file as the top of this file says)\n--- expected around there:\n"
           << wanted.substr(from, 200) << "\n--- actual:\n"
           << actual.substr(from, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CatalogueVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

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
