// The clone dialog's rules without git or gh: the folder name, the checks
// before a clone, the strict reading of `gh repo list`, and the form in
// headless frames (the picker fills the URL, editing the URL leaves the pick,
// "Cloning…" keeps "Cancel").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clone_dialog/clone_dialog.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::clone_dialog {
namespace {

namespace stdfs = std::filesystem;

TEST(CloneFolderName, FromTheUrlsTheOperatorPastes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://host/acme/widgets.git/", "widgets"},
      {"https://host/acme/widgets.git///", "widgets"},
      {"git@host:acme/widgets.git", "widgets"},
      {"host:widgets", "widgets"},
      {"https://host", "host"},
      {"  https://host/acme/Widgets  ", "Widgets"},
      {"///", "repo"},
      {"", "repo"},
      {"   ", "repo"},
      {".git", "repo"},
      {"my.repo.git", "my.repo"},
      {"https://host/acme/x.git.git", "x.git"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(folder_name_from_url(url), name) << url;
}

TEST(CloneFolderName, ATenKilobyteUrlAndNewlinesStayOneName) {
  const std::string long_name(10 * 1024, 'a');
  // The name comes back whole, all 10240 characters of it: this step neither shortens nor refuses
  // a long name.
  EXPECT_EQ(folder_name_from_url("https://host/acme/" + long_name + ".git"), long_name);
  // Newlines are white space at the ends and part of the name inside.
  EXPECT_EQ(folder_name_from_url("https://host/acme/widgets.git\n"), "widgets");
  EXPECT_EQ(folder_name_from_url("https://host/a\nb"), "a\nb");
}

// The tilde counts only when it is the whole text or is followed by a slash at the very start.
// "~other/x" and "/srv/~/x" come back unchanged, so another user's home is not looked up.
TEST(CloneHome, ALeadingTildeIsTheHomeFolder) {
  const stdfs::path home = "/home/op";
  EXPECT_EQ(expand_home("~/x", home), "/home/op/x");
  EXPECT_EQ(expand_home("~", home), "/home/op");
  EXPECT_EQ(expand_home("~other/x", home), "~other/x");
  EXPECT_EQ(expand_home("/srv/~/x", home), "/srv/~/x");
}

// The URL is checked before the destination: the second row has both blank and must still get the
// URL message. A destination is trimmed and its tilde expanded before the existence check, and the
// message shows the resulting path, not the text as typed.
TEST(CloneValidation, TheThreeRefusalsInOrder) {
  vessarin::testing::TempDir dir("vessarin-clone-validate");
  const stdfs::path taken = dir.path() / "taken";
  stdfs::create_directories(taken);
  vessarin::testing::write_text(dir.path() / "file", "x");
  // The link's target is never created. A check that follows links would see nothing there and
  // accept the path, so the refusal for "dangling" depends on looking at the link itself.
  stdfs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    std::string url, destination, error;
  };
  const std::vector<Case> cases = {
      {"", "/x", "Enter a repository URL."},
      {"  \n", "", "Enter a repository URL."},
      {"https://host/a/b", "  ", "Choose a destination folder."},
      {"https://host/a/b", taken.string(), taken.string() + " already exists."},
      {"https://host/a/b", " " + taken.string() + " ", taken.string() + " already exists."},
      {"https://host/a/b", (dir.path() / "file").string(), (dir.path() / "file").string() + " already exists."},
      {"https://host/a/b", (dir.path() / "dangling").string(), (dir.path() / "dangling").string() + " already exists."},
      // "~/x" is the home's x.
      {"https://host/a/b", "~/taken", taken.string() + " already exists."},
  };
  for (const Case& c : cases) {
    // The temp folder is passed as the home, which is why "~/taken" resolves to the folder created
    // above.
    auto target = validate_clone_request(c.url, c.destination, dir.path());
    ASSERT_FALSE(target) << c.destination;
    EXPECT_EQ(target.error().message, c.error) << c.destination;
  }
  // An accepted request carries the cleaned values on to the clone: the URL without its spaces,
  // and the destination with "~" replaced by the home.
  auto ok = validate_clone_request(" https://host/a/b ", "~/fresh", dir.path());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->url, "https://host/a/b");
  EXPECT_EQ(ok->destination, dir.path() / "fresh");
  // A parent that is a file is git_clone's to refuse; the dialog lets it go.
  EXPECT_TRUE(validate_clone_request("https://host/a/b", (dir.path() / "file" / "x").string(), dir.path()));
}

// Keys the dialog has no use for, such as "extra", are skipped. A null description becomes nullopt
// while an empty one stays an empty string, so the two remain distinguishable.
TEST(CloneListing, ReadsTheRecordsAsPrinted) {
  auto repos = parse_gh_repo_list(R"([
    {"nameWithOwner":"acme/widgets","url":"https://github.com/acme/widgets","sshUrl":"git@github.com:acme/widgets.git",
     "description":"Widgets","isPrivate":false},
    {"nameWithOwner":"acme/secret","url":"https://github.com/acme/secret","sshUrl":"git@github.com:acme/secret.git",
     "description":"","isPrivate":true,"extra":1},
    {"nameWithOwner":"acme/bare","url":"https://github.com/acme/bare","sshUrl":"","description":null,"isPrivate":false}
  ])");
  // The result is dereferenced further down, so a failed parse has to end the test here.
  ASSERT_TRUE(repos) << repos.error().message;
  ASSERT_EQ(repos->size(), 3u);
  EXPECT_EQ((*repos)[0], (GhRepo{"acme/widgets", "https://github.com/acme/widgets", "git@github.com:acme/widgets.git",
                                 std::string("Widgets"), false}));
  EXPECT_TRUE((*repos)[1].is_private);
  EXPECT_EQ((*repos)[1].description, std::string());
  EXPECT_EQ((*repos)[2].description, std::nullopt);
  ASSERT_TRUE(parse_gh_repo_list("[]"));
  // White space around the array is allowed, unlike the trailing "x" that the next test expects to
  // be refused.
  EXPECT_TRUE(parse_gh_repo_list(" [] \n")->empty());
}

// One bad record fails the whole listing; no partial list is returned. Among the refusals are a
// missing "nameWithOwner", a field of the wrong type, the same key twice in one record, and text
// after the closing bracket. The common prefix is checked because the rest of the message differs
// with the fault.
TEST(CloneListing, AnythingElseIsTheParseError) {
  for (const char* text : {"not json", "", "{}", "\"x\"", "[1]", R"([{"nameWithOwner":1,"url":"u"}])",
                           R"([{"nameWithOwner":"a","url":"u","isPrivate":"yes"}])",
                           R"([{"nameWithOwner":"a","url":"u","description":3}])", R"([{"url":"u"}])",
                           R"([{"nameWithOwner":"a","url":"u","url":"v"}])", "[] x"}) {
    auto repos = parse_gh_repo_list(text);
    ASSERT_FALSE(repos) << text;
    EXPECT_TRUE(repos.error().message.starts_with("could not parse gh repo list: ")) << repos.error().message;
  }
}

TEST(CloneListing, TenThousandRepositoriesAreReadAsPrinted) {
  std::string text = "[";
  for (int i = 0; i < 10000; ++i) {
    // The comma goes before each record but the first, since a trailing comma would not be valid
    // JSON.
    if (i > 0) text += ",";
    text += R"({"nameWithOwner":"o/r)" + std::to_string(i) + R"(","url":"https://h/o/r","sshUrl":"","description":null,"isPrivate":false})";
  }
  text += "]";
  auto repos = parse_gh_repo_list(text);
  ASSERT_TRUE(repos);
  ASSERT_EQ(repos->size(), 10000u);
  // The last record shows that the order is kept and nothing is cut off: i ends at 9999, hence
  // "o/r9999".
  EXPECT_EQ(repos->back().name_with_owner, "o/r9999");
}

// The arguments are separate words, with no shell quoting, and the field list stays one word. Its
// five names are the keys that the parser tests above feed in, so a change here has to be matched
// in the parser.
TEST(CloneListing, AsksForTheFirstTwoHundredWithTheFiveFields) {
  EXPECT_EQ(gh_repo_list_args(), (std::vector<std::string>{"repo", "list", "--limit", "200", "--json",
                                                           "nameWithOwner,url,sshUrl,description,isPrivate"}));
}

// ---- the form in headless frames ----

class CloneForm : public ::testing::Test {
 protected:
  CloneForm() : ui_(800, 700, testing_fonts()) {}
  static ImFontAtlas* testing_fonts() { return app::testing::vessarin_fonts(); }
  // Draws the dialog once in a window of fixed place and size and returns what the operator asked
  // for in that frame. It also refreshes layout_, so at least one frame must have run before a
  // test can aim a click at one of its rectangles.
  CloneRequests frame() {
    CloneRequests out;
    ui_.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 650));
      ImGui::Begin("form");
      out = draw_clone_dialog(ctx, state_, layout_);
      ImGui::End();
    });
    return out;
  }
  // Leaves the release pending: the pointer gets a frame to hover and the press gets one to
  // register, but the release is only seen by the caller's next frame(). As buttons answer on
  // release, that is the frame whose return value holds the request.
  void click(const ui::Rect& r) {
    ui_.move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    frame();
    ui_.press();
    frame();
    ui_.release();
  }
  bool drew(const std::string& text) const { return app::testing::has_text(ui_.texts(), text); }

  app::testing::HeadlessUi ui_;
  CloneDialogState state_;
  CloneDialogLayout layout_;
};

TEST_F(CloneForm, LoadingShowsTheSpinnerTextAndNoPicker) {
  state_.loading = true;
  frame();
  EXPECT_TRUE(drew("Clone a repository"));
  EXPECT_TRUE(drew("Pull a git repository onto this machine and open it as your project."));
  EXPECT_TRUE(drew("Loading your GitHub repositories\u2026"));
  EXPECT_FALSE(drew("From your GitHub account"));
  EXPECT_TRUE(drew("A new folder is created here \u2014 it must not already exist."));
  EXPECT_TRUE(drew("Clone & open"));
  EXPECT_TRUE(drew("Cancel"));
}

TEST_F(CloneForm, APickFillsTheUrlAndEditingItLeavesThePick) {
  state_.repos = {GhRepo{"acme/widgets", "https://h/acme/widgets", "", std::nullopt, false},
                  GhRepo{"acme/secret", "https://h/acme/secret", "", std::string("Hidden things"), true}};
  // An error is set beforehand so that the test can see the pick clear it.
  state_.error = std::string("Enter a repository URL.");
  frame();
  EXPECT_TRUE(drew("From your GitHub account"));
  EXPECT_TRUE(drew("Select a repository\u2026"));
  EXPECT_TRUE(drew("or paste a URL"));
  click(layout_.picker);
  // The first frame delivers the release and the second draws the list that it opened.
  frame();
  frame();
  EXPECT_TRUE(drew("acme/secret"));
  // The second entry of the open list, a row below the first.
  const ImVec2 below(layout_.picker.x0 + 40, layout_.picker.y1 + 2 * ImGui::GetFrameHeight() - 4);
  // A rectangle one point wide, because click() takes a rectangle and aims at its centre, here
  // half a point from the chosen spot.
  click(ui::Rect{below.x, below.y, below.x + 1, below.y + 1});
  frame();
  // The index counts from zero, so 1 is "acme/secret".
  ASSERT_EQ(state_.selection, std::optional<std::size_t>(1));
  EXPECT_EQ(state_.url, "https://h/acme/secret");
  EXPECT_FALSE(state_.error);
  frame();
  EXPECT_TRUE(drew("acme/secret"));
  EXPECT_FALSE(drew("Select a repository\u2026"));

  click(layout_.url_field);
  // The expected URL ends in "x", so the click must have left the caret behind the last character.
  ui_.text("x");
  frame();
  frame();
  EXPECT_EQ(state_.url, "https://h/acme/secretx");
  // The URL no longer belongs to the picked repository, so the pick is dropped and the picker
  // shows its prompt again.
  EXPECT_FALSE(state_.selection);
  frame();
  EXPECT_TRUE(drew("Select a repository\u2026"));
}

TEST_F(CloneForm, TheButtonsAskAndCloningKeepsCancel) {
  state_.error = std::string("Choose a destination folder.");
  frame();
  EXPECT_TRUE(drew("Choose a destination folder."));
  click(layout_.clone);
  // This frame sees the release of the click above, so the request appears here and not inside
  // click().
  EXPECT_TRUE(frame().clone);

  state_.cloning = true;
  frame();
  EXPECT_TRUE(drew("Cloning\u2026"));
  EXPECT_FALSE(drew("Clone & open"));
  // The layout comes from the frame drawn while cloning, so this is where the button stands in
  // that state.
  click(layout_.cancel);
  EXPECT_TRUE(frame().cancel);
  // Browse is disabled while cloning.
  click(layout_.browse);
  EXPECT_FALSE(frame().browse);
}

}  // namespace
}  // namespace vessarin::app::clone_dialog
