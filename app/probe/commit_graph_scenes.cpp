// "commit_graph": the source-control commit graph on a fixture history until
// the side bar hosts it. The fixture gives "commits" (newest first in git's
// order: hash, parents, refs, author, email, subject, body, absolute,
// relative), "stats" (hash -> {files, insertions, deletions}), "files" (hash
// -> [{status, path, old_path}]), "expanded" (a hash) and "web" (the remote's
// web address); without commits a built-in history with a merge. Lines: on
// the first frame "rows" (every row's rectangle, kind, lane and hash) and
// "lanes" (the palette colour of each visible lane); "clicked" with the hash
// of a clicked commit (which expands or collapses it); "open_diff" with the
// file and hash of a clicked changed file; "card" with the subject and the
// card's rectangle whenever the hover card shows another commit. "avatars"
// (e-mail -> picture file) decodes pictures as the state does ("avatar" lines).
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scene.hpp"
#include "source_control/graph.hpp"

namespace vessarin::probe {

namespace {

namespace sc = vessarin::source_control;
using nlohmann::json;

// The merge "m" has the parents "a" and "b", which both lead back to the root "r", so the history
// splits into two lines and joins again. Only "m" has stats and files, which leaves the other
// commits to show how missing data looks; its last file is a rename with an old path.
json graph_default_fixture() {
  return json::parse(R"({
    "commits": [
      {"hash": "m000000000000000000000000000000000000000", "parents": ["a000000000000000000000000000000000000000", "b000000000000000000000000000000000000000"],
       "refs": ["HEAD -> main", "origin/main", "tag: stable", "origin/HEAD"], "author": "Rir Vuroreze", "email": "rir@example.invalid",
       "subject": "Merge the parser branch", "body": "Brings the parser in.\n\nCo-authored-by: Pat Lee <pat@example.invalid>",
       "absolute": "Mar 5, 2024 at 3:04 PM", "relative": "2 days ago"},
      {"hash": "b000000000000000000000000000000000000000", "parents": ["r000000000000000000000000000000000000000"], "refs": ["parser"],
       "author": "Pat Lee", "email": "pat@example.invalid", "subject": "Parser reads empty input", "body": "",
       "absolute": "Mar 4, 2024 at 9:00 AM", "relative": "3 days ago"},
      {"hash": "a000000000000000000000000000000000000000", "parents": ["r000000000000000000000000000000000000000"], "refs": [],
       "author": "Rir Vuroreze", "email": "rir@example.invalid", "subject": "Tokenizer trims blanks", "body": "",
       "absolute": "Mar 3, 2024 at 9:00 AM", "relative": "4 days ago"},
      {"hash": "r000000000000000000000000000000000000000", "parents": [], "refs": [], "author": "Rir Vuroreze",
       "email": "rir@example.invalid", "subject": "First commit", "body": "", "absolute": "Mar 1, 2024 at 9:00 AM", "relative": "6 days ago"}
    ],
    "stats": {"m000000000000000000000000000000000000000": {"files": 3, "insertions": 10, "deletions": 2}},
    "files": {"m000000000000000000000000000000000000000": [
      {"status": "M", "path": "src/parser.cpp"}, {"status": "A", "path": "src/empty.cpp"},
      {"status": "R100", "path": "src/lexer.cpp", "old_path": "src/tokenizer.cpp"}]},
    "web": "https://example.invalid/team/repo"
  })");
}

json graph_rect_json(ImVec2 a, ImVec2 b) { return {a.x, a.y, b.x, b.y}; }

// Keeps what the rows and the hover card need: the laid-out history, the stats, files and
// pictures, and the expanded and hovered commits. A frame builds rows from that state, draws them,
// and then applies what the draw handed back, so a click or hover changes the rows on the
// following frame.
class CommitGraphScene : public Scene {
 public:
  explicit CommitGraphScene(const SceneArgs& a) {
    const json fixture = a.fixture.contains("commits") ? a.fixture : graph_default_fixture();
    std::vector<git::LogCommit> commits;
    // Keys a commit lacks become empty strings or lists, so a short fixture works. The order of
    // the array is kept, since the layout expects the newest commit first.
    for (const auto& c : fixture.at("commits")) {
      git::LogCommit commit;
      commit.hash = c.value("hash", std::string());
      commit.parents = c.value("parents", std::vector<std::string>());
      commit.references = c.value("refs", std::vector<std::string>());
      commit.author_name = c.value("author", std::string());
      commit.author_email = c.value("email", std::string());
      commit.subject = c.value("subject", std::string());
      commit.body = c.value("body", std::string());
      commit.absolute_date = c.value("absolute", std::string());
      commit.relative_date = c.value("relative", std::string());
      commits.push_back(std::move(commit));
    }
    // Gives each commit its lane and returns the width of the whole graph. The rows then stay
    // unchanged in history_, which matters because graph rows and card_ refer to commits by their
    // index in it.
    auto layout = git::layout_history_lanes(commits);
    history_ = std::move(layout.rows);
    width_ = layout.width;
    if (fixture.contains("stats"))
      for (const auto& [hash, s] : fixture.at("stats").items())
        stats_[hash] = git::CommitStats{true, s.value("files", 0u), s.value("insertions", 0u), s.value("deletions", 0u)};
    if (fixture.contains("files"))
      for (const auto& [hash, list] : fixture.at("files").items()) {
        // Marks the file list as already loaded. A hash without an entry here stays absent from
        // files_, and the row builder has to deal with that.
        sc::CommitFilesEntry entry;
        entry.state = sc::CommitFilesState::Loaded;
        for (const auto& f : list)
          entry.files.push_back({f.value("status", std::string()), f.value("path", std::string()),
                                 f.value("old_path", std::string())});
        files_[hash] = std::move(entry);
      }
    if (fixture.contains("expanded")) expanded_ = fixture.at("expanded").get<std::string>();
    if (fixture.contains("web")) web_ = fixture.at("web").get<std::string>();
    // Read from the scene's own fixture rather than the chosen one, so pictures can be given for
    // the built-in history as well.
    if (a.fixture.contains("avatars"))
      for (const auto& [email, file] : a.fixture.at("avatars").items()) avatar_files_[email] = file.get<std::string>();
  }

  void frame(ui::Context& ctx, Output& out) override {
    // Pictures as the state keeps them, made once the GL context is there.
    for (const auto& [email, file] : avatar_files_) {
      // An address is decoded once, whatever the outcome: a failed picture is stored too and not
      // tried again. While there is no texture store nothing is recorded, so a later frame gets
      // its turn.
      if (avatars_.contains(email) || !ctx.textures()) continue;
      // A file that cannot be opened yields an empty string, which still goes to the decoder; the
      // printed "ready" tells how it ended.
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      avatars_[email] = sc::decode_commit_avatar(bytes, ctx.textures());
      out.line({{"type", "avatar"}, {"email", email}, {"ready", avatars_[email].state == sc::AvatarState::Ready}});
    }
    // Rebuilt each frame because a click changes expanded_, and with it the number of rows. The
    // view below keeps pointers to this local list and to history_, so it must not outlive the
    // frame.
    const std::vector<sc::GraphRow> rows = sc::build_graph_rows(history_, expanded_, files_);
    sc::GraphRowsView view;
    view.rows = &rows;
    view.history = &history_;
    view.graph_width = width_;
    // This is the commit hovered in the previous frame. The current hover is not known until
    // draw_graph_rows has filled the hand-back.
    view.card_commit = card_;
    view.expanded = expanded_;
    view.visuals = ctx.visuals();
    view.panel_fill = ctx.visuals().panel_fill;
    sc::GraphHandBack back;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Removes the vertical gap between items, so that rows lie exactly kGraphRowHeight apart. The
    // rectangles reported below are computed from that height alone and would drift further with
    // each row if a gap remained. The pop after EndChild must stay paired with this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::BeginChild("commit_graph_panel", ImVec2(560, 0), false);
    // Painted before the rows, because a draw list shows later shapes over earlier ones.
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetWindowPos(),
                                              ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y),
                                              view.panel_fill.packed());
    // Taken inside the child window before anything is laid out there, so it is the top left
    // corner of row 0. The row rectangles, the lane dots and the card's place are measured from
    // it.
    const ImVec2 first = ImGui::GetCursorScreenPos();
    const float row_width = ImGui::GetContentRegionAvail().x;
    sc::draw_graph_rows(view, 0, rows.size(), back);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    (void)top;

    if (first_) {
      json list = json::array();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row 2 starts two row heights below the first, and its dot sits half a row height lower
        // still.
        const float y = first.y + sc::kGraphRowHeight * static_cast<float>(i);
        // A detail row points to the commit it belongs to, so it reports that commit's hash and
        // lane. Several rows can therefore carry the same hash.
        const auto& h = history_[rows[i].commit];
        list.push_back({{"index", i},
                        {"kind", rows[i].kind == sc::GraphRowKind::Commit ? "commit" : "detail"},
                        {"hash", h.commit.hash},
                        {"lane", h.lane},
                        {"dot", {sc::lane_x(first.x, h.lane), y + sc::kGraphRowHeight / 2}},
                        {"rect", graph_rect_json(ImVec2(first.x, y), ImVec2(first.x + row_width, y + sc::kGraphRowHeight))}});
      }
      json lanes = json::array();
      // Lists the first eight lane numbers whether or not the history uses them; the built-in one
      // needs fewer.
      for (unsigned k = 0; k < 8; ++k) {
        char hex[10];
        lanes.push_back(ui::format_color(sc::lane_color(k), hex));
      }
      out.line({{"type", "rows"}, {"rows", list}, {"width", width_}});
      out.line({{"type", "lanes"}, {"colors", lanes}});
      first_ = false;
    }
    if (back.clicked_commit) {
      out.line({{"type", "clicked"}, {"hash", *back.clicked_commit}});
      // A click on the expanded commit collapses it, and a click on another one replaces it, so at
      // most one is open. With "m" open, clicking "b" closes "m" and opens "b". The rows of this
      // frame are already drawn, so the change shows on the next.
      expanded_ = expanded_ == *back.clicked_commit ? std::nullopt : back.clicked_commit;
    }
    if (back.open_diff) out.line({{"type", "open_diff"}, {"path", back.open_diff->path}, {"hash", back.open_diff->hash}});

    // Set again on each frame from the hover alone, so the card goes away as soon as no row is
    // hovered.
    card_ = back.hovered ? std::optional<std::size_t>(back.hovered->commit) : std::nullopt;
    if (card_) {
      const git::LogCommit& commit = history_[*card_].commit;
      // Must come before Begin, which takes the position. The panel is 560 wide, so the card
      // starts 10 to the right of it and 20 above the middle of the hovered row.
      ImGui::SetNextWindowPos(ImVec2(first.x + 570, back.hovered->middle_y - 20));
      ImGui::Begin("##commit_card", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                       ImGuiWindowFlags_NoSavedSettings);
      // A commit without stats passes an empty optional to the card rather than zeros, so unknown
      // counts are not shown as real ones.
      const auto found = stats_.find(commit.hash);
      const auto action = sc::draw_commit_card(commit, avatars_,
                                               found == stats_.end() ? std::nullopt
                                                                     : std::optional<git::CommitStats>(found->second),
                                               web_, ctx.visuals());
      // Both calls refer to the current window, so they must stand between Begin and End.
      const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      ImGui::End();
      if (action.open_address) out.line({{"type", "open_link"}, {"address", *action.open_address}});
      // The card sizes itself to its content, and its rectangle can still change in its first
      // frames, so it is printed several times. A new card prints once and the counter is then
      // reset to 0; the same card prints on the next three frames as the counter goes to 1, 2 and
      // 3, which makes four lines before it falls silent.
      if (shown_card_ != card_ || card_frames_ < 3) {
        ++card_frames_;
        out.line({{"type", "card"}, {"subject", commit.subject}, {"hash", commit.hash},
                  {"rect", graph_rect_json(pos, ImVec2(pos.x + size.x, pos.y + size.y))},
                  {"subject_rect", graph_rect_json(action.subject_min, action.subject_max)}});
      }
      // Has to follow the print: a reset before it would let the increment count the first frame
      // too, and one line fewer would come.
      if (shown_card_ != card_) card_frames_ = 0;
      // Asks for further frames while a card is up, so the repeated lines above come without any
      // input.
      ctx.request_repaint("scm_hover");
    }
    // Stands outside the branch so that a frame without a card clears it. Leaving a commit and
    // coming back to it then counts as a new card.
    shown_card_ = card_;
  }

 private:
  std::vector<git::HistoryRow> history_;
  unsigned width_ = 1;
  std::map<std::string, git::CommitStats> stats_;
  std::map<std::string, sc::CommitFilesEntry, std::less<>> files_;
  std::map<std::string, sc::CommitAvatar, std::less<>> avatars_;
  std::map<std::string, std::string> avatar_files_;
  std::optional<std::string> expanded_;
  std::optional<std::string> web_;
  // An index into history_, not a row number: the two differ below an expanded commit, where
  // detail rows take up places of their own.
  std::optional<std::size_t> card_;
  std::optional<std::size_t> shown_card_;
  int card_frames_ = 0;
  bool first_ = true;
};

}  // namespace

void add_commit_graph_scenes(SceneRegistry& registry) {
  registry.add("commit_graph", [](const SceneArgs& a) { return std::make_unique<CommitGraphScene>(a); });
}

}  // namespace vessarin::probe
