// The status bar's tables without a window: the language label, the
// performance readout, the phone chip's rows, the extension items, the
// source-control record and the caret record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "status_bar/status_bar_feature.hpp"
#include "status_bar/status_inputs.hpp"

namespace vessarin::app::status_bar {
namespace {

// Feeds hand-built values to the functions behind the status bar and compares the labels, tones
// and counts they return, so no frame is drawn. The wider tests loop over a table of cases and
// stream the case's input or label into the failure message, which points to the row that broke.
// Small helpers build the frame times, installed extensions, git snapshots and open tabs that the
// tests pass in. Only the clock test changes process-wide state, the TZ variable, and it puts that
// back at its end.
TEST(StatusLanguageLabel, FollowsTheTableAndUppercasesTheRest) {
  struct Case {
    const char* path;
    const char* label;
  };
  // The lookup respects case: "lib.rs" is found as "Rust", while "main.RS" is not found and falls
  // back to its own extension in capitals. A dot in a directory name or at the start of a file
  // name does not begin an extension, so "dir.d/file" and ".gitignore" are plain text.
  const Case cases[] = {
      {"main.RS", "RS"},       {"notes.txt", "TXT"}, {"Makefile", "Plain Text"}, {"a.mts", "MTS"},
      {"x.c", "C"},            {"x.h", "C"},         {"x.hpp", "C++"},           {"x.tsx", "TSX"},
      {"lib.rs", "Rust"},      {"a.cjs", "JavaScript"}, {"a.yml", "YAML"},       {"a.markdown", "Markdown"},
      {"a.bash", "Shell"},     {"dir.d/file", "Plain Text"}, {".gitignore", "Plain Text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language_label(path_extension_text(c.path)), c.label) << c.path;
  }
  // Bytes that are not UTF-8 count as no extension.
  EXPECT_EQ(path_extension_text(std::string("a.\xff\xfe")), "");
}

// A ring of n equal frame times, so the expected rate is simply 1 / seconds: 0.04 gives 25 fps.
std::deque<float> frames(float seconds, std::size_t n = 120) { return std::deque<float>(n, seconds); }

TEST(StatusPerfReadout, NamesTheHottestLeafSpan) {
  struct Case {
    std::deque<float> ring;
    std::vector<perf_panel::SpanRow> spans;
    std::string text;
    Tone tone;
  };
  // The readout shows the third number of a span, 40 for editor.ui, and passes over app.ui
  // although its 90 is higher. The name is cut to what follows its last dot, but "trailing." has
  // nothing there and stays whole. The first two rows share 25 fps, so their different tones come
  // from the span's time. An empty ring gives "perf" even with spans, and a frame time of zero
  // gives "0 fps" instead of a division by zero.
  const Case cases[] = {
      {frames(0.04f), {{"app.ui", 1, 80, 90, 99}, {"editor.ui", 1, 30, 40, 50}}, "25 fps  ui 40ms", Tone::Red},
      {frames(0.04f), {{"scm.drain", 1, 10, 20, 30}}, "25 fps  drain 20ms", Tone::Amber},
      {frames(0.02f), {{"editor.ui", 1, 0.2f, 0.5f, 1}}, "50 fps", Tone::Text},
      {frames(0.02f), {}, "50 fps", Tone::Text},
      {frames(0.02f), {{"layout", 1, 2, 3, 4}}, "50 fps  layout 3ms", Tone::Text},
      {frames(0.02f), {{"trailing.", 1, 2, 3, 4}}, "50 fps  trailing. 3ms", Tone::Text},
      {{}, {{"editor.ui", 1, 30, 40, 50}}, "perf", Tone::Text},
      {frames(0), {}, "0 fps", Tone::Text},
  };
  for (const Case& c : cases) {
    const Readout r = perf_readout(c.ring, c.spans);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.tone, c.tone) << c.text;
  }
}

TEST(StatusPhoneChip, HasTenRows) {
  using T = settings::PhoneTransport;
  struct Case {
    std::uint8_t state;
    T transport;
    const char* url;
    std::optional<PhoneShared> shared;
    const char* label;
    Tone tone;
  };
  // State 2 is the one that looks further: at the transport, then at the shared record for the
  // relay or the url for Tailscale. A true flag in the record outranks its number, so {3, true} is
  // live while {3, false} is offline. A missing record or the unknown number 9 both read as setup,
  // as does a url of nothing but white space. The unknown state 7 falls back to the off chip.
  const Case cases[] = {
      {0, T::Tailscale, "", std::nullopt, "Phone off", Tone::Weak},
      {1, T::Tailscale, "", std::nullopt, "Phone starting", Tone::Amber},
      {3, T::CloudRelay, "", std::nullopt, "Phone stopping", Tone::Amber},
      {2, T::CloudRelay, "", PhoneShared{3, true}, "Phone live", Tone::Green},
      {2, T::CloudRelay, "", std::nullopt, "Relay setup", Tone::Amber},
      {2, T::CloudRelay, "", PhoneShared{9, false}, "Relay setup", Tone::Amber},
      {2, T::CloudRelay, "", PhoneShared{1, false}, "Relay connecting", Tone::Amber},
      {2, T::CloudRelay, "", PhoneShared{2, false}, "Relay ready", Tone::Green},
      {2, T::CloudRelay, "", PhoneShared{3, false}, "Relay offline", Tone::Red},
      {2, T::Tailscale, "  \t", std::nullopt, "Phone setup", Tone::Amber},
      {2, T::Tailscale, "https://box.tail.ts.net", std::nullopt, "Phone Tailscale", Tone::Green},
      {7, T::Tailscale, "x", std::nullopt, "Phone off", Tone::Weak},
  };
  for (const Case& c : cases) {
    const PhoneChip chip = phone_chip(c.state, c.transport, c.url, c.shared);
    EXPECT_EQ(chip.label, c.label);
    EXPECT_EQ(chip.tone, c.tone) << c.label;
    EXPECT_FALSE(chip.hover.empty());
  }
  EXPECT_EQ(phone_chip(0, T::Tailscale, "", std::nullopt).hover,
            "Phone companion is off. Click to open Phone settings.");
  // A start that found no port says so; only an off chip carries it.
  const PhoneChip failed = phone_chip(0, T::Tailscale, "", std::nullopt, true);
  EXPECT_EQ(failed.label, "Phone off");
  EXPECT_EQ(failed.hover,
            "The phone server could not start: no port it tries on 127.0.0.1 was free. Click to open Phone settings.");
  EXPECT_EQ(phone_chip(1, T::Tailscale, "", std::nullopt, true).label, "Phone starting");
}

extensions::InstalledExtension extension(std::string id, std::optional<extensions::StatusBarContribution> bar,
                                         bool with_view = false) {
  extensions::InstalledExtension ext;
  // Copied, not moved, because the name on the next line is built from the same id.
  ext.manifest.id = id;
  ext.manifest.name = "Name of " + id;
  ext.manifest.status_bar = std::move(bar);
  if (with_view) {
    extensions::ViewContribution view;
    view.id = "main";
    view.title = "Main";
    ext.manifest.views.push_back(view);
  }
  return ext;
}

TEST(StatusExtensionItems, SkipTheBarsOwnGitSourcesAndBlankOnes) {
  extensions::WorkbenchSnapshot facts;
  facts.workspace_name = "proj";
  // Set so that the "git" item has a value to show; it is dropped for its source, not for being
  // empty.
  facts.git_branch = "main";
  std::vector<extensions::InstalledExtension> list;
  // The spaces around the source check that it is trimmed before it is compared.
  list.push_back(extension("git", extensions::StatusBarContribution{"Branch", "", " git.branch ", "", std::nullopt}));
  list.push_back(extension("icon", extensions::StatusBarContribution{"", "rocket", "", "", std::nullopt}));
  list.push_back(extension("blank", extensions::StatusBarContribution{" ", " ", " ", "", std::nullopt}));
  list.push_back(extension("none", std::nullopt));
  list.push_back(extension("off", extensions::StatusBarContribution{"Off", "", "", "", std::nullopt}));
  list.push_back(extension("name", extensions::StatusBarContribution{"in {workspace}", "", "", "", std::nullopt}));
  list.push_back(extension("long", extensions::StatusBarContribution{std::string(10 * 1024, 'x'), "", "", "", std::nullopt}));
  // "off" has text of its own, so it is this list of disabled ids that removes it.
  const std::vector<ExtensionStatusItem> items = extension_status_items(list, {"off"}, facts);
  // Of seven extensions, "git", "blank", "none" and "off" drop out, and the others keep their
  // order in the list.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].extension_id, "icon");
  EXPECT_EQ(items[0].icon, "rocket");
  EXPECT_EQ(items[0].text, "");
  EXPECT_EQ(items[0].extension_name, "Name of icon");
  EXPECT_EQ(items[1].extension_id, "name");
  EXPECT_EQ(items[1].text, extensions::source_text(facts, "", "in {workspace}"));
  // The ellipsis comes on top of the limit: the clipped text holds kExtensionTextChars characters
  // and then the mark.
  EXPECT_EQ(items[2].text, std::string(kExtensionTextChars, 'x') + "\u2026");
}

TEST(StatusExtensionItems, AClickWithoutActionOpensTheFirstViewOrNothing) {
  std::vector<extensions::InstalledExtension> list;
  list.push_back(extension("bare", extensions::StatusBarContribution{"Bare", "", "", "", std::nullopt}));
  list.push_back(extension("viewed", extensions::StatusBarContribution{"V", "", "", "", std::nullopt}, true));
  // "bare" is installed but has no view, and "gone" is not in the list at all; both give an empty
  // result.
  EXPECT_FALSE(first_view_of(list, "bare"));
  EXPECT_FALSE(first_view_of(list, "gone"));
  const std::optional<ExtensionViewTarget> view = first_view_of(list, "viewed");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->view_id, "main");
  EXPECT_EQ(view->title, "Main");
}

scm::SharedStatus status(std::optional<std::string> branch, std::size_t changed, std::uint32_t ahead,
                         std::uint32_t behind, bool repo = true) {
  git::GitStatusSnapshot g;
  g.is_repo = repo;
  g.branch = std::move(branch);
  g.ahead = ahead;
  g.behind = behind;
  // The entries are blank because only their count matters to the record.
  for (std::size_t i = 0; i < changed; ++i) g.unstaged.push_back(git::GitFileChange{});
  return scm::make_status(std::move(g));
}

TEST(StatusScmRecord, CopiesTheSnapshot) {
  // No snapshot yet gives no record, while a folder that is not a repository gives a record with
  // valid false, as the last check shows. A missing branch alone leaves the record valid.
  EXPECT_FALSE(scm_record(nullptr));
  const std::optional<ScmRecord> detached = scm_record(status(std::nullopt, 0, 0, 0));
  ASSERT_TRUE(detached);
  EXPECT_TRUE(detached->valid);
  EXPECT_FALSE(detached->branch);
  const std::optional<ScmRecord> behind = scm_record(status("main", 1, 0, 3));
  EXPECT_EQ(behind->branch, std::optional<std::string>("main"));
  EXPECT_EQ(behind->changed, 1u);
  EXPECT_EQ(behind->behind, 3u);
  EXPECT_EQ(behind->ahead, 0u);
  EXPECT_FALSE(scm_record(status(std::nullopt, 0, 0, 0, false))->valid);
}

editor::OpenTab text_tab(std::string path, std::string_view text, std::vector<std::size_t> heads) {
  editor::OpenTab tab;
  tab.file.path = std::move(path);
  tab.file.kind = editor::TabKind::Text;
  tab.file.document.set_text(text);
  // Read after set_text, so the saved revision is the one the document now has; the caret test
  // relies on this when it expects dirty to be false.
  tab.file.saved_revision = tab.file.document.history_revision();
  // Drops whatever selection a new tab starts with, so the number of carets equals the number of
  // heads.
  tab.file.selections.selections.clear();
  for (std::size_t head : heads) tab.file.selections.selections.push_back(editor::Selection{std::nullopt, head, head});
  return tab;
}

TEST(StatusCaretRecord, CountsColumnsInCharacters) {
  struct Case {
    std::string_view text;
    std::vector<std::size_t> heads;
    std::uint64_t line, column, carets;
  };
  const Case cases[] = {
      {"a\nb\n\u00e9x", {3 + 1 + 1}, 3, 2, 1},  // after the two-byte é on line 3
      {"one\ntwo\n", {8}, 3, 1, 1},              // after the final line break
      {"abc", {99}, 1, 4, 1},                     // past the end: at the end
      {"abc\ndef", {1, 5}, 1, 2, 2},
  };
  for (const Case& c : cases) {
    const std::optional<CaretRecord> r = caret_record_of(text_tab("a.rs", c.text, c.heads), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, c.line) << c.text;
    EXPECT_EQ(r->column, c.column) << c.text;
    EXPECT_EQ(r->carets, c.carets) << c.text;
    EXPECT_EQ(r->language, "Rust");
    EXPECT_FALSE(r->dirty);
  }
  EXPECT_FALSE(caret_record_of(text_tab("a.rs", "x", {}), std::nullopt));
  // The tab still has a caret at 0, so its kind alone explains the missing record.
  editor::OpenTab image = text_tab("a.png", "", {0});
  image.file.kind = editor::TabKind::Image;
  EXPECT_FALSE(caret_record_of(image, std::nullopt));
}

TEST(StatusClock, ReadsTheLocalTimeAndTheNextMinute) {
  const char* old = std::getenv("TZ");
  // Copied because the pointer from getenv may not survive the changes to the environment below;
  // after that, old only tells whether TZ was set.
  const std::string saved = old ? old : "";
  ::unsetenv("TZ");
  ::tzset();
  // 2026-12-28 22:07:50 UTC; without a time zone the local time is UTC.
  const std::time_t at = 1798495670;
  // These checks use EXPECT because a failing ASSERT would return early and skip the restoring of
  // TZ.
  EXPECT_EQ(clock_text(at), "22:07");
  EXPECT_EQ(clock_hover(at), "Local time  \u00b7  2026-12-28 22:07:50");
  EXPECT_EQ(seconds_to_next_minute(at), 10);
  // At second 0 the answer is a full 60, not 0, so a caller that waits this long does not wake
  // again at once.
  EXPECT_EQ(seconds_to_next_minute(at - 50), 60);
  if (old) ::setenv("TZ", saved.c_str(), 1);
  ::tzset();
}

}  // namespace
}  // namespace vessarin::app::status_bar
