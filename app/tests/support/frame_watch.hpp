// The frame report of a window under test (VESSARIN_FRAME_REPORT=-): one
// JSON line per drawn frame on the program's standard output, with the count
// of input events handled so far, the pointer, the focus and the runs of
// text drawn with their rectangles. A test waits on these lines for "a frame
// after the input it sent" or for a drawn text instead of sleeping, and reads
// what a region shows from the texts instead of from the pixels.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::app::testing {

// One run of glyphs on one line, with the x ranges of its words.
struct ReportedText {
  std::string text;
  ui::Rect rect;
  std::vector<std::pair<float, float>> words;
  bool slanted = false;  // every glyph leans, as italic text does
};

struct ReportedFrame {
  std::uint64_t frame = 0;
  std::uint64_t input = 0;  // input events handled up to this frame
  std::uint64_t typed = 0;  // characters typed up to this frame
  float pointer_x = -1, pointer_y = -1;
  bool focused = false;
  float width = 0, height = 0;  // the window's size in points
  float x = 0, y = 0;           // its top-left corner on the screen
  bool maximized = false;
  std::vector<ReportedText> texts;
  std::vector<std::string> textures;  // the names of the textures drawn

  static std::optional<ReportedFrame> from_json(const nlohmann::json& j) {
    if (!j.is_object() || j.value("type", "") != "frame_report") return std::nullopt;
    ReportedFrame f;
    f.frame = j.value("frame", std::uint64_t{0});
    f.input = j.value("input", std::uint64_t{0});
    f.typed = j.value("typed", std::uint64_t{0});
    if (auto p = j.find("pointer"); p != j.end() && p->is_array() && p->size() == 2) {
      f.pointer_x = (*p)[0].get<float>();
      f.pointer_y = (*p)[1].get<float>();
    }
    f.focused = j.value("focused", false);
    for (const auto& name : j.value("textures", nlohmann::json::array())) {
      if (name.is_string()) f.textures.push_back(name.get<std::string>());
    }
    if (auto z = j.find("size"); z != j.end() && z->is_array() && z->size() == 2) {
      f.width = (*z)[0].get<float>();
      f.height = (*z)[1].get<float>();
    }
    if (auto p = j.find("position"); p != j.end() && p->is_array() && p->size() == 2) {
      f.x = (*p)[0].get<float>();
      f.y = (*p)[1].get<float>();
    }
    f.maximized = j.value("maximized", false);
    for (const auto& t : j.value("texts", nlohmann::json::array())) {
      ReportedText r;
      r.text = t.value("text", "");
      const auto& rc = t.at("rect");
      r.rect = ui::Rect{rc[0].get<float>(), rc[1].get<float>(), rc[2].get<float>(), rc[3].get<float>()};
      const auto& w = t.at("words");
      for (std::size_t i = 0; i + 1 < w.size(); i += 2) r.words.emplace_back(w[i].get<float>(), w[i + 1].get<float>());
      r.slanted = t.value("slanted", false);
      f.texts.push_back(std::move(r));
    }
    return f;
  }

  // The runs whose centre lies in `block`, in reading order (top to bottom,
  // then left to right).
  std::vector<const ReportedText*> in_block(const ui::Rect& block) const {
    std::vector<const ReportedText*> out;
    for (const auto& t : texts) {
      const float cx = (t.rect.x0 + t.rect.x1) / 2, cy = (t.rect.y0 + t.rect.y1) / 2;
      if (block.contains(cx, cy)) out.push_back(&t);
    }
    std::stable_sort(out.begin(), out.end(), [](const ReportedText* a, const ReportedText* b) {
      const float ya = (a->rect.y0 + a->rect.y1) / 2, yb = (b->rect.y0 + b->rect.y1) / 2;
      if (std::abs(ya - yb) > 2.0f) return ya < yb;
      return a->rect.x0 < b->rect.x0;
    });
    return out;
  }
  // What `block` shows, its runs joined by one space in reading order.
  std::string text_in(const ui::Rect& block) const {
    std::string out;
    for (const auto* t : in_block(block)) {
      if (!out.empty()) out += ' ';
      out += t->text;
    }
    return out;
  }
  // Whether `other` draws as many runs in `block` on the same rows (a
  // scroll moves them; a live counter changing its digits does not).
  bool rows_same_in(const ReportedFrame& other, const ui::Rect& block) const {
    const auto a = in_block(block), b = other.in_block(block);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i]->rect.y0 != b[i]->rect.y0) return false;
    }
    return true;
  }
  // Every drawn run, joined by one space in reading order.
  std::string all_text() const { return text_in(ui::Rect{-1e9f, -1e9f, 1e9f, 1e9f}); }

  // The centre of the first word `word` in `block` followed (on its run) by
  // `next`, when `next` is not empty.
  std::optional<std::pair<int, int>> word_in(const ui::Rect& block, const std::string& word,
                                             const std::string& next = {}) const {
    for (const auto* t : in_block(block)) {
      std::vector<std::string> names;
      std::istringstream in(t->text);
      for (std::string w; in >> w;) names.push_back(w);
      if (names.size() != t->words.size()) continue;  // not cut the same way: not trusted
      // An icon drawn right before a label runs into its first word.
      const auto bare = [](const std::string& w) {
        std::size_t i = 0;
        while (i < w.size() && static_cast<unsigned char>(w[i]) >= 0x80) ++i;
        return w.substr(i);
      };
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (bare(names[i]) != word) continue;
        if (!next.empty() && (i + 1 == names.size() || names[i + 1] != next)) continue;
        return std::make_pair(static_cast<int>((t->words[i].first + t->words[i].second) / 2),
                              static_cast<int>((t->rect.y0 + t->rect.y1) / 2));
      }
    }
    return std::nullopt;
  }
};

// A frame that draws `text` somewhere (for FrameWatch::wait_for).
inline std::function<bool(const ReportedFrame&)> shows(std::string text) {
  return [text = std::move(text)](const ReportedFrame& f) { return f.all_text().find(text) != std::string::npos; };
}

// Collects the report lines of one process (the bytes of its standard
// output); other JSON lines (a probe's scene lines) are kept beside them.
class FrameWatch {
 public:
  // Bytes of the program's standard output, as they arrive.
  void take(std::string_view bytes) {
    std::lock_guard lock(mu_);
    partial_.append(bytes);
    for (auto nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
      auto j = nlohmann::json::parse(partial_.substr(0, nl), nullptr, false);
      partial_.erase(0, nl + 1);
      if (j.is_discarded()) continue;
      if (auto f = ReportedFrame::from_json(j)) {
        frames_.push_back(std::move(*f));
        ++seen_;
        if (frames_.size() > kKept) frames_.pop_front();
      }
    }
    cv_.notify_all();
  }

  // Forgets the frames seen (before the program starts again).
  void reset() {
    std::lock_guard lock(mu_);
    frames_.clear();
    seen_ = 0;
    partial_.clear();
  }

  // The last frame drawn, if any.
  std::optional<ReportedFrame> last() const {
    std::lock_guard lock(mu_);
    if (frames_.empty()) return std::nullopt;
    return frames_.back();
  }
  // The last `n` frames drawn (fewer before there were as many), oldest first.
  std::vector<ReportedFrame> recent(std::size_t n) const {
    std::lock_guard lock(mu_);
    const std::size_t from = frames_.size() > n ? frames_.size() - n : 0;
    return std::vector<ReportedFrame>(frames_.begin() + static_cast<std::ptrdiff_t>(from), frames_.end());
  }
  // Input events handled by the last frame drawn (0 before the first).
  std::uint64_t input() const {
    std::lock_guard lock(mu_);
    return frames_.empty() ? 0 : frames_.back().input;
  }

  // Waits for a frame for which `pred` holds: the last one drawn, or any
  // drawn while waiting; that frame, or nullopt when `limit` passes (the
  // bound only ends a broken run).
  std::optional<ReportedFrame> wait_for(const std::function<bool(const ReportedFrame&)>& pred,
                                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    std::uint64_t checked = seen_ ? seen_ - 1 : 0;  // the last frame is checked too
    std::optional<ReportedFrame> found;
    const auto check = [&] {
      const std::uint64_t first_kept = seen_ - frames_.size();
      for (std::uint64_t n = std::max(checked, first_kept); n < seen_; ++n) {
        const auto& f = frames_[n - first_kept];
        if (pred(f)) {
          found = f;
          return true;
        }
      }
      checked = seen_;
      return false;
    };
    (void)cv_.wait_for(lock, limit, check);
    return found;
  }
  // The first frame (the last one drawn, or a later one) that handled more
  // than `count` input events.
  std::optional<ReportedFrame> wait_for_input_past(std::uint64_t count,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return wait_for([count](const ReportedFrame& f) { return f.input > count; }, limit);
  }
  // A frame drawn after this call (after the last one drawn now).
  std::optional<ReportedFrame> wait_for_next(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::uint64_t after = 0;
    {
      std::lock_guard lock(mu_);
      after = frames_.empty() ? 0 : frames_.back().frame;
    }
    return wait_for([after](const ReportedFrame& f) { return f.frame > after; }, limit);
  }

 private:
  static constexpr std::size_t kKept = 512;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string partial_;
  std::deque<ReportedFrame> frames_;
  std::uint64_t seen_ = 0;
};

}  // namespace vessarin::app::testing
