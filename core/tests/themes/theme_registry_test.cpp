/*
 * Checks how the list of themes is put together from the built-in ones and the TOML files in a
 * folder, and how that folder is filled. Most tests write files into a temporary folder, call
 * load_theme_registry, and then look at the registry's list or resolve a slug in it; the error
 * list that the load returns is checked as well. A load rebuilds the list, so a change on disk
 * shows only after the next load. Seeding and creating themes work in the other direction, from
 * records to files, and are checked by reading those files back.
 */
#include "themes/theme_registry.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "util/fs.hpp"

namespace vessarin::themes {
namespace {

using vessarin::testing::TempDir;

// A fatal gtest assertion needs a function that returns void, and on failure it leaves only this
// helper; the calling test goes on.
void write(const stdfs::path& p, std::string_view text) { ASSERT_TRUE(fs::write_file_atomic(p, text).ok()); }

std::vector<std::string> slugs(const ThemeRegistry& r) {
  std::vector<std::string> out;
  for (const ThemeSpec& t : r.themes) out.push_back(t.slug);
  return out;
}

class Registry : public ::testing::Test {
 protected:
  TempDir tmp{"themes"};
  // Must stay declared after tmp: members are initialised in order of declaration, and this one
  // takes its path from the folder.
  ThemeRegistry reg{{}, tmp.path()};
};

TEST(BuiltinThemes, FiveInOrderWithTheirLook) {
  const auto b = builtin_themes();
  ASSERT_EQ(b.size(), 5u);
  const char* want[] = {"hacker", "atelier", "win95", "vim", "cyberpunk"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b[i].slug, want[i]);
    // The function returns the first bad key if there is one, so false means that all colours of
    // the theme parse.
    EXPECT_FALSE(first_invalid_color(b[i])) << want[i];
  }
  EXPECT_EQ(b[0].label, "Vessarin Dark");
  EXPECT_EQ(b[0].background, "#07131d");
  EXPECT_EQ(b[2].label, "Windows 95");
  EXPECT_FALSE(b[2].dark);
  EXPECT_TRUE(b[2].square_corners);
  EXPECT_TRUE(b[2].bevels);
  EXPECT_FALSE(b[2].override_text);
  EXPECT_EQ(b[2].background, "#c0c0c0");
  EXPECT_EQ(b[3].label, "Vim (gruvbox)");
  EXPECT_EQ(b[3].status_bar_text, "#1d2021");
  EXPECT_EQ(b[4].status_bar, "#0078d4");
  for (const auto& t : b) EXPECT_FALSE(t.scanlines);
}

TEST_F(Registry, NoFolderMeansBuiltinsOnly) {
  // A registry without a folder is a valid state: it loads the built-ins without errors and has no
  // file paths to give. A folder that does not exist, as with missing below, is no error either.
  ThemeRegistry none;
  EXPECT_TRUE(load_theme_registry(none).empty());
  EXPECT_EQ(slugs(none), (std::vector<std::string>{"hacker", "atelier", "win95", "vim", "cyberpunk"}));
  EXPECT_FALSE(theme_file_path(none, "hacker"));
  seed_theme_folder(none);  // writes nothing, fails nothing
  ThemeRegistry missing{{}, tmp.path() / "absent"};
  EXPECT_TRUE(load_theme_registry(missing).empty());
  EXPECT_EQ(missing.themes.size(), 5u);
}

// The slug comes from the file name, so the "other" written inside mine.toml is overruled and
// resolving "other" falls back to the first theme. An empty file keeps the default label "Custom";
// only a label that is present but blank is replaced by the slug.
TEST_F(Registry, FileNameDecidesSlugAndBlankLabelTakesIt) {
  write(tmp / "sunset.toml", "");
  write(tmp / "mine.toml", "slug = \"other\"\nlabel = \"   \"\n");
  EXPECT_TRUE(load_theme_registry(reg).empty());
  const ThemeSpec sunset = resolve_theme_by_slug(reg.themes, "sunset");
  EXPECT_EQ(sunset.slug, "sunset");
  EXPECT_EQ(sunset.label, "Custom");
  EXPECT_TRUE(sunset.dark);
  EXPECT_EQ(sunset.background, "#1e1e1e");
  const ThemeSpec mine = resolve_theme_by_slug(reg.themes, "mine");
  EXPECT_EQ(mine.slug, "mine");
  EXPECT_EQ(mine.label, "mine");
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "other").slug, "hacker");
}

// Sorted by file name the user themes would come out as Alpha, beta, alpha2, so the expected order
// shows that the label decides.
TEST_F(Registry, UserThemesSortAfterBuiltinsByLabel) {
  write(tmp / "b.toml", "label = \"beta\"\n");
  write(tmp / "a.toml", "label = \"Alpha\"\n");
  write(tmp / "c.toml", "label = \"alpha2\"\n");
  EXPECT_TRUE(load_theme_registry(reg).empty());
  std::vector<std::string> labels;
  for (const auto& t : reg.themes) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Vessarin Dark", "Atelier", "Windows 95", "Vim (gruvbox)", "Cyberpunk",
                                              "Alpha", "alpha2", "beta"}));
}

TEST_F(Registry, UserFileTakesTheBuiltinsPlace) {
  write(tmp / "hacker.toml", "label = \"My hacker\"\n");
  write(tmp / "aaa.toml", "label = \"AAA\"\n");
  EXPECT_TRUE(load_theme_registry(reg).empty());
  // Five built-ins plus aaa.toml make six, because hacker.toml replaces an entry where it stands
  // and adds none.
  ASSERT_EQ(reg.themes.size(), 6u);
  EXPECT_EQ(reg.themes[0].slug, "hacker");
  EXPECT_EQ(reg.themes[0].label, "My hacker");
  // An unknown slug resolves to the first entry, so a user file that replaces the first built-in
  // also becomes the fallback.
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "nothing").label, "My hacker");
  // With the file gone, the next load has to bring the built-in back; nothing of the replaced
  // entry may linger.
  stdfs::remove(tmp / "hacker.toml");
  EXPECT_TRUE(load_theme_registry(reg).empty());
  EXPECT_EQ(reg.themes[0].label, "Vessarin Dark");
}

TEST_F(Registry, BadEntriesAreReportedAndLeftOut) {
  // This file and the next hold the same faulty line as broken.toml but must give no error: only
  // the exact lower-case extension ".toml" is considered.
  write(tmp / "notes.txt", "dark = \"yes\"");
  write(tmp / "theme.TOML", "dark = \"yes\"");
  write(tmp / "broken.toml", "dark = \"yes\"\n");
  // The byte 0xff cannot occur in UTF-8, so this file is reported as unreadable and not as a parse
  // failure.
  write(tmp / "bytes.toml", "label = \"\xff\"\n");
  stdfs::create_directory(tmp / "dark.toml");
  const std::vector<std::string> errors = load_theme_registry(reg);
  ASSERT_EQ(errors.size(), 3u);
  bool parse = false, bytes = false, folder = false;
  // Matched by prefix and in any order, so the test does not depend on the order in which the
  // folder is listed.
  for (const std::string& e : errors) {
    if (e.rfind("Theme `broken.toml` failed to parse: ", 0) == 0) parse = true;
    if (e.rfind("Theme file `bytes.toml` could not be read: ", 0) == 0) bytes = e.find("UTF-8") != std::string::npos;
    if (e.rfind("Theme file `dark.toml` could not be read: ", 0) == 0) folder = true;
  }
  EXPECT_TRUE(parse && bytes && folder) << errors[0] << "\n" << errors[1] << "\n" << errors[2];
  EXPECT_EQ(reg.themes.size(), 5u);
}

// Needs a file system that tells upper from lower case; otherwise the second write would replace
// the first file.
TEST_F(Registry, ResolveExactThenCaseThenFirst) {
  write(tmp / "sunset.toml", "label = \"lower\"\n");
  write(tmp / "Sunset.toml", "label = \"upper\"\n");
  EXPECT_TRUE(load_theme_registry(reg).empty());
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "Sunset").label, "upper");
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "sunset").label, "lower");
  // SUNSET: the first of the two in list order (by label: lower, upper).
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "SUNSET").label, "lower");
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "HACKER").slug, "hacker");
  EXPECT_EQ(resolve_theme_by_slug(reg.themes, "../x").slug, "hacker");
  // Even an empty list yields a usable theme, so callers need not check for one.
  EXPECT_EQ(resolve_theme_by_slug({}, "vim").slug, "hacker");
  EXPECT_EQ(*theme_file_path(reg, "a/b"), tmp.path() / "a/b.toml");  // unchanged, not cleaned
}

// Seeding fills gaps and leaves existing files alone, with one exception: a hacker.toml whose
// slug, label, background, accent and text all hold the old values is replaced by the current
// built-in.
TEST_F(Registry, SeedingWritesMissingBuiltinsAndUpgradesTheOldHacker) {
  ThemeRegistry nested{{}, tmp.path() / "config" / "themes"};
  write(tmp / "config" / "themes" / "vim.toml", "label = \"Kept\"\n");
  seed_theme_folder(nested);
  for (const char* slug : {"hacker", "atelier", "win95", "vim", "cyberpunk"}) {
    EXPECT_TRUE(stdfs::exists(*theme_file_path(nested, slug))) << slug;
  }
  EXPECT_EQ(*fs::read_file(*theme_file_path(nested, "vim")), "label = \"Kept\"\n");

  const std::string old = "slug = \"hacker\"\nlabel = \"80s Hacker\"\nbackground = \"#0a140a\"\naccent = \"#00ff41\"\n"
                          "text = \"#00ff41\"\n";
  write(*theme_file_path(nested, "hacker"), old);
  seed_theme_folder(nested);
  auto upgraded = ThemeSpec::from_toml(*fs::read_file(*theme_file_path(nested, "hacker")));
  ASSERT_TRUE(upgraded.ok());
  EXPECT_EQ(*upgraded, builtin_themes().front());

  const std::string edited = old + "dark = false\n";  // differs only outside the five: still upgraded
  write(*theme_file_path(nested, "hacker"), edited);
  seed_theme_folder(nested);
  EXPECT_EQ(ThemeSpec::from_toml(*fs::read_file(*theme_file_path(nested, "hacker")))->label, "Vessarin Dark");

  // The background ends in 0b instead of 0a, and accent and text are absent, so this counts as the
  // user's own file and must stay byte for byte.
  const std::string touched = "label = \"80s Hacker\"\nslug = \"hacker\"\nbackground = \"#0a140b\"\n";
  write(*theme_file_path(nested, "hacker"), touched);
  seed_theme_folder(nested);
  EXPECT_EQ(*fs::read_file(*theme_file_path(nested, "hacker")), touched);
  // A file that does not parse cannot be compared with the old values, so it is kept as well.
  write(*theme_file_path(nested, "hacker"), "not toml =");
  seed_theme_folder(nested);
  EXPECT_EQ(*fs::read_file(*theme_file_path(nested, "hacker")), "not toml =");
}

// Letters are lowered, each run of other characters becomes one hyphen, and hyphens at the ends
// are dropped: in "Café Noir" the accented letter and the space together give the single hyphen of
// "caf-noir". When nothing is left, the stem is "my-theme".
TEST(ThemeSlug, StemTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Sunset Glow!!", "sunset-glow"}, {"Café Noir", "caf-noir"}, {"!!!", "my-theme"},
      {"", "my-theme"},                 {"  --A--b  ", "a-b"},     {"Solarized 2", "solarized-2"},
      {"日本", "my-theme"},              {"x__y", "x-y"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(theme_slug_stem(name), stem) << name;
}

// The label keeps the typed name without its outer spaces, while the slug is its stem plus a
// number if that file name is taken. Numbering starts at 2.
TEST_F(Registry, CreatingThemesPicksFreeSlugs) {
  ThemeSpec base = builtin_themes()[3];
  auto first = create_theme_file(reg, base, "  Sunset Glow!!  ");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->slug, "sunset-glow");
  EXPECT_EQ(first->label, "Sunset Glow!!");
  auto written = ThemeSpec::from_toml(*fs::read_file(tmp / "sunset-glow.toml"));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->label, "Sunset Glow!!");
  EXPECT_EQ(written->background, base.background);

  EXPECT_EQ(create_theme_file(reg, base, "Sunset")->slug, "sunset");
  EXPECT_EQ(create_theme_file(reg, base, "Sunset")->slug, "sunset-2");
  stdfs::create_directory(tmp / "sunset-3.toml");  // a folder of that name counts
  // "sunset" and "sunset-2" are files and "sunset-3" is the folder made above, so 4 is the first
  // free number.
  EXPECT_EQ(create_theme_file(reg, base, "Sunset")->slug, "sunset-4");
  auto blank = create_theme_file(reg, base, "   ");
  EXPECT_EQ(blank->slug, "my-theme");
  EXPECT_EQ(blank->label, "My theme");

  ThemeRegistry none;
  auto no_dir = create_theme_file(none, base, "x");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().message, "no themes directory");
}

TEST_F(Registry, CreatingInAFolderThatCannotBeWrittenFails) {
  // Root is not bound by the mode bits, so the creation below would succeed for it.
  RUN_AS_UNPRIVILEGED_USER();
  ::chmod(tmp.path().c_str(), 0500);
  // The folder is writable again before the checks run, so a fatal failure there cannot leave
  // behind a folder that resists removal.
  auto r = create_theme_file(reg, ThemeSpec{}, "Locked");
  ::chmod(tmp.path().c_str(), 0700);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().message.empty());
}

}  // namespace
}  // namespace vessarin::themes
