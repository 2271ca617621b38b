// "review_marks": the file review block and the hunk review buttons of a
// single-file diff, as the diff view hosts them, over maps of the scene's
// own. The fixture may name the file ("path", "staged") and its hunk header
// lines ("hunks"; two by default). On its first frame the scene writes the
// buttons' rectangles ("layout": the file block's Approve and Reject, each
// hunk's button); every frame the marks change it writes them ("marks": the
// file and hunk maps, each key with its decision and note, and the open
// popup's key).
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "scene.hpp"
#include "source_control/review_marks.hpp"

namespace vessarin::probe {

namespace {

namespace sc = vessarin::source_control;
using nlohmann::json;

const char* decision_word(sc::ReviewDecision d) {
  switch (d) {
    case sc::ReviewDecision::Approved:
      return "approved";
    case sc::ReviewDecision::Rejected:
      return "rejected";
    case sc::ReviewDecision::None:
      break;
  }
  return "none";
}

json marks_json(const sc::ReviewMarks& marks) {
  json out = json::object();
  for (const auto& [key, mark] : marks) out[key] = {{"decision", decision_word(mark.decision)}, {"note", mark.note}};
  return out;
}

class ReviewMarksScene final : public Scene {
 public:
  explicit ReviewMarksScene(const SceneArgs& a) {
    file_key_ = sc::file_review_key(a.fixture.value("staged", false), a.fixture.value("path", std::string("src/main.rs")));
    if (a.fixture.contains("hunks")) {
      for (const auto& h : a.fixture.at("hunks")) hunks_.push_back(h.get<std::string>());
    } else {
      hunks_ = {"@@ -1,4 +1,5 @@", "@@ -40,3 +41,3 @@"};
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    sc::draw_file_review(ctx, files_, file_key_);
    json layout = json::array();
    for (const std::string& header : hunks_) {
      ImGui::Dummy(ImVec2(1, 180));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::TextUnformatted(header.c_str());
      const float text_right = ImGui::GetItemRectMax().x;
      const ui::Rect row{at.x, at.y, at.x + 860, at.y + 24};
      const std::string key = sc::hunk_review_key(file_key_, header);
      sc::draw_hunk_review(ctx, hunks_marks_, open_, key, row, text_right);
      const float left = std::max(text_right + 16.0f, row.x0 + 260.0f);
      const float middle = (row.y0 + row.y1) / 2;
      layout.push_back({{"key", key}, {"rect", {left, middle - 10, left + 122, middle + 10}}});
    }
    const json now = {{"type", "marks"}, {"files", marks_json(files_)}, {"hunks", marks_json(hunks_marks_)},
                      {"open", open_ ? json(*open_) : json(nullptr)}};
    if (first_) out.line({{"type", "layout"}, {"hunks", layout}});
    if (first_ || now != last_) out.line(now);
    last_ = now;
    first_ = false;
  }

 private:
  std::string file_key_;
  std::vector<std::string> hunks_;
  sc::ReviewMarks files_;
  sc::ReviewMarks hunks_marks_;
  std::optional<std::string> open_;
  json last_;
  bool first_ = true;
};

}  // namespace

void add_review_mark_scenes(SceneRegistry& registry) {
  registry.add("review_marks", [](const SceneArgs& a) { return std::make_unique<ReviewMarksScene>(a); });
}

}  // namespace vessarin::probe
