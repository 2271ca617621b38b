// A headless toolkit context with the start fonts for benchmarks that draw
// widgets: each frame opens an undecorated window at the origin (760 x 800
// unless asked otherwise) and
// hands the widget code the frame's ui::Context. The clock moves a sixtieth
// of a second per frame, so reveal and pulse animations advance as on screen.
#pragma once

#include <imgui.h>

#include <utility>

#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace vessarin::bench {

class WindowFrames {
 public:
  explicit WindowFrames(ImVec2 window = ImVec2(760, 800)) : fonts_(ui::build_start_fonts()), window_(window) {
    imgui_ = ImGui::CreateContext(fonts_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(window.x + 40, window.y);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~WindowFrames() { ImGui::DestroyContext(imgui_); }
  WindowFrames(const WindowFrames&) = delete;
  WindowFrames& operator=(const WindowFrames&) = delete;

  // `input` is what the frame's widgets read as its keys, text and pastes.
  template <class Draw>
  void frame(Draw&& draw, ui::FrameInput input = {}) {
    ImGui::NewFrame();
    ui::FrameFacts facts;
    facts.time = t_;
    facts.input = std::move(input);
    ctx_.begin_frame(std::move(facts));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window_);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    std::forward<Draw>(draw)(ctx_);
    ImGui::End();
    ImGui::Render();
    t_ += 1.0 / 60.0;
  }

  // Back to time zero with the widgets' remembered state dropped.
  void reset_clock() {
    t_ = 0;
    ctx_.memory().clear();
  }

 private:
  ui::StartFonts fonts_;
  ImVec2 window_;
  ImGuiContext* imgui_ = nullptr;
  ui::Context ctx_;
  double t_ = 0;
};

}  // namespace vessarin::bench
