// Every theme file the program writes is read back by another TOML reader
// (Python's tomllib) to the same 21 values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "themes/theme_registry.hpp"

namespace vessarin::themes {
namespace {

using vessarin::testing::TempDir;

// Prints one JSON object that maps each file name to its parsed keys, so a single Python run
// covers the whole folder. The files are opened in binary mode because tomllib.load accepts
// nothing else.
constexpr const char* kReadBack = R"(
import json, pathlib, sys, tomllib
out = {}
for p in sorted(pathlib.Path(sys.argv[1]).glob("*.toml")):
    with open(p, "rb") as f:
        out[p.name] = tomllib.load(f)
print(json.dumps(out))
)";

TEST(ThemeFilesTomllib, WrittenFilesReadBackInPython) {
  REQUIRE_PEER("python3");
  TempDir tmp("tomllib");
  ThemeRegistry reg{{}, tmp.path()};
  seed_theme_folder(reg);
  std::vector<ThemeSpec> written = builtin_themes();
  ThemeSpec odd;
  odd.slug = "odd";
  // Mixes characters that a basic TOML string must escape (quote, backslash, newline, two control
  // characters) with multi-byte UTF-8 and single quotes, which may stand as they are.
  odd.label = "Quote \" back\\slash\ttab\nnew \x01 \x7f Caf\xC3\xA9 \xF0\x9F\x8E\xA8 'single'";
  // Not a valid colour, yet it must be saved and read back unchanged, spaces included.
  odd.accent = " ##12 not a colour ";
  odd.dark = false;
  odd.scanlines = true;
  ASSERT_TRUE(odd.save(tmp.path() / "odd.toml").ok());
  written.push_back(odd);
  // A default record has the slug "custom". The file name has to match it, because the results are
  // looked up as slug plus ".toml".
  ThemeSpec plain;
  ASSERT_TRUE(plain.save(tmp.path() / "custom.toml").ok());
  written.push_back(plain);

  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c", kReadBack, tmp.path().string()};
  spec.timeout = std::chrono::seconds(60);
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run->success()) << run->stderr_text;
  const auto doc = nlohmann::json::parse(run->stdout_text);
  ASSERT_EQ(doc.size(), written.size());
  for (const ThemeSpec& t : written) {
    const auto& got = doc.at(t.slug + ".toml");
    // The count catches an extra key in the file, which the lookups by name below would miss.
    EXPECT_EQ(got.size(), 21u) << t.slug;
    EXPECT_EQ(got.at("slug"), t.slug);
    EXPECT_EQ(got.at("label"), t.label);
    EXPECT_EQ(got.at("dark"), t.dark);
    EXPECT_EQ(got.at("square_corners"), t.square_corners);
    EXPECT_EQ(got.at("scanlines"), t.scanlines);
    EXPECT_EQ(got.at("bevels"), t.bevels);
    EXPECT_EQ(got.at("override_text"), t.override_text);
    for (std::string_view key : kThemeColorKeys) {
      EXPECT_EQ(got.at(std::string(key)), theme_color_text(t, key)) << t.slug << " " << key;
    }
  }
}

}  // namespace
}  // namespace vessarin::themes
