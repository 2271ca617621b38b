#include "ui/frame_report.hpp"

#include "ui/texture.hpp"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::ui {

// Glyphs are recognised by their atlas coordinates; the pen positions between
// two glyphs tell the spaces (not drawn) and the end of a run. Slanted
// (italic) glyphs are read upright: a glyph's left edge leans by the same
// factor over its whole height, so the bottom corner moved back along that
// lean gives every glyph of a row the same shift and keeps the gaps between
// them.
std::vector<DrawnText> drawn_texts(const ImDrawData* data, const ImFontAtlas& atlas, bool only_slanted) {
  std::vector<DrawnText> out;
  if (!data || atlas.Fonts.Size == 0) return out;
  const ImFont* font = atlas.Fonts[0];
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  std::map<const ImFontGlyph*, float> space_of;  // the space advance of the glyph's font
  // By their left atlas edge too: a glyph the draw list clipped at its top
  // (an icon taller than a small button's frame) keeps that edge but not
  // its top one.
  std::multimap<float, const ImFontGlyph*> by_left;
  // Every font of the atlas (headings and small print use other sizes); the
  // first font's glyphs win where two share atlas coordinates.
  for (int f = atlas.Fonts.Size - 1; f >= 0; --f) {
    const ImFont* each = atlas.Fonts[f];
    const ImFontGlyph* sp = each->FindGlyphNoFallback(' ');
    for (const auto& g : each->Glyphs) {
      if (!g.Visible) continue;
      glyphs[{g.U0, g.V0}] = &g;
      by_left.emplace(g.U0, &g);
      space_of[&g] = sp ? sp->AdvanceX : each->FontSize / 2;
    }
  }
  const ImFontGlyph* space = font->FindGlyph(' ');
  const float default_space = space ? space->AdvanceX : font->FontSize / 2;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    const auto& idx = dl->IdxBuffer;
    const auto& vtx = dl->VtxBuffer;
    DrawnText run;
    float run_y = NAN, next_pen = NAN;
    auto close_run = [&] {
      if (run.text.empty()) return;
      out.push_back(std::move(run));
      run = DrawnText{};
    };
    auto add_box = [&](float x0, float y0, float x1, float y1) {
      if (run.text.empty()) {
        run.rect = Rect{x0, y0, x1, y1};
      } else {
        run.rect = Rect{std::min(run.rect.x0, x0), std::min(run.rect.y0, y0), std::max(run.rect.x1, x1),
                        std::max(run.rect.y1, y1)};
      }
    };
    for (int i = 0; i + 5 < idx.Size; ++i) {
      const ImDrawIdx a = idx[i];
      if (idx[i + 1] != a + 1 || idx[i + 2] != a + 2 || idx[i + 3] != a || idx[i + 4] != a + 2 ||
          idx[i + 5] != a + 3) {
        continue;
      }
      const ImDrawVert& v0 = vtx[a];
      const ImDrawVert& v3 = vtx[a + 3];
      const ImFontGlyph* glyph = nullptr;
      // How far down the glyph the drawn quad starts (0 unless clipped).
      float clipped_top = 0;
      if (auto g = glyphs.find({v0.uv.x, v0.uv.y}); g != glyphs.end()) {
        glyph = g->second;
      } else {
        const auto [lo, hi] = by_left.equal_range(v0.uv.x);
        for (auto c = lo; c != hi && !glyph; ++c) {
          const ImFontGlyph* each = c->second;
          if (v0.uv.y > each->V0 && v0.uv.y < each->V1 && v3.uv.y <= each->V1 && each->V1 > each->V0) {
            glyph = each;
            clipped_top = (v0.uv.y - each->V0) / (each->V1 - each->V0) * (each->Y1 - each->Y0);
          }
        }
        if (!glyph) continue;
      }
      const float height = v3.pos.y - v0.pos.y;
      const float lean = height > 0 ? (v0.pos.x - v3.pos.x) / height : 0;
      const bool slanted = std::fabs(lean) > 0.01f;
      if (only_slanted && !slanted) continue;
      // Text drawn at another size than the font's own scales the glyph's
      // offsets and advance with its quad (a clipped quad is read at the
      // font's size).
      const float own_height = glyph->Y1 - glyph->Y0;
      const bool cut = clipped_top > 0 || v3.uv.y < glyph->V1 - 1e-6f;
      float scale = own_height > 0 && height > 0 && !cut ? height / own_height : 1.0f;
      if (std::fabs(scale - 1.0f) < 0.01f || !std::isfinite(scale)) scale = 1.0f;
      const float pen = v3.pos.x + lean * v3.pos.y - glyph->X0 * scale;
      const float y = v0.pos.y - clipped_top - glyph->Y0 * scale;
      const float gap = pen - next_pen;
      const auto sp = space_of.find(glyph);
      const float space_advance = (sp != space_of.end() ? sp->second : default_space) * scale;
      const bool new_word = run.text.empty() || gap >= space_advance * 0.5f;
      if (std::isnan(run_y) || std::fabs(y - run_y) > 0.5f || gap < -0.5f || gap > space_advance * 4.5f) {
        close_run();
      } else {
        for (int n = static_cast<int>(std::lround(gap / space_advance)); n > 0; --n) run.text.push_back(' ');
      }
      float gx0 = v0.pos.x, gx1 = v0.pos.x, gy0 = v0.pos.y, gy1 = v0.pos.y;
      for (int k = 1; k < 4; ++k) {
        const ImVec2 p = vtx[a + k].pos;
        gx0 = std::min(gx0, p.x), gx1 = std::max(gx1, p.x), gy0 = std::min(gy0, p.y), gy1 = std::max(gy1, p.y);
      }
      if (run.text.empty() || new_word) {
        run.words.push_back(gx0);
        run.words.push_back(gx1);
      } else {
        run.words.back() = std::max(run.words.back(), gx1);
      }
      add_box(gx0, gy0, gx1, gy1);
      run.slanted = run.text.empty() ? slanted : run.slanted && slanted;
      text::append_utf8(run.text, static_cast<char32_t>(glyph->Codepoint));
      run_y = y;
      next_pen = pen + glyph->AdvanceX * scale;
      i += 5;
    }
    close_run();
  }
  return out;
}

std::vector<std::string> drawn_texture_names(const ImDrawData* data, const GlTextures& textures) {
  std::vector<std::string> out;
  if (!data) return out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      if (cmd.UserCallback) continue;
      if (const std::string* name = textures.name_of(cmd.GetTexID())) out.push_back(*name);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::unique_ptr<FrameReportWriter> FrameReportWriter::from_environment() {
  const auto where = env::non_empty("VESSARIN_FRAME_REPORT");
  if (!where) return nullptr;
  if (*where == "-") return std::unique_ptr<FrameReportWriter>(new FrameReportWriter(stdout, false));
  // Close-on-exec: the programs the window starts have no business with it.
  std::FILE* f = std::fopen(where->c_str(), "ae");
  if (!f) {
    std::fprintf(stderr, "[vessarin] cannot open the frame report %s\n", where->c_str());
    return nullptr;
  }
  return std::unique_ptr<FrameReportWriter>(new FrameReportWriter(f, true));
}

FrameReportWriter::~FrameReportWriter() {
  if (owned_) std::fclose(out_);
}

std::string FrameReportWriter::line(std::uint64_t frame, const std::vector<DrawnText>& texts,
                                    const FrameInputFacts& input) {
  nlohmann::json j;
  j["type"] = "frame_report";
  j["frame"] = frame;
  j["input"] = input.input_events;
  j["typed"] = input.typed;
  j["pointer"] = {input.pointer_x, input.pointer_y};
  j["focused"] = input.focused;
  j["size"] = {input.width, input.height};
  j["position"] = {input.x, input.y};
  j["maximized"] = input.maximized;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& t : texts) {
    nlohmann::json words = nlohmann::json::array();
    for (float w : t.words) words.push_back(std::round(w * 10) / 10);
    list.push_back({{"text", t.text},
                    {"rect", {t.rect.x0, t.rect.y0, t.rect.x1, t.rect.y1}},
                    {"words", std::move(words)},
                    {"slanted", t.slanted}});
  }
  j["texts"] = std::move(list);
  j["textures"] = input.textures;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FrameReportWriter::write(const ImDrawData* data, const ImFontAtlas& atlas, const FrameInputFacts& input) {
  const std::string text = line(++frames_, drawn_texts(data, atlas), input) + "\n";
  // One write per line, so lines of other writers on the same stream (the
  // probe's scene lines) never cut into it.
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace vessarin::ui
