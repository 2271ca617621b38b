// The frame loop's side of the secondary windows (ui/secondary_window.hpp):
// SDL windows sharing the main window's GL context and font atlas.
#pragma once

#include <SDL2/SDL.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "ui/secondary_window.hpp"

struct ImGuiContext;
struct ImFontAtlas;

namespace vessarin::ui {

class SdlSecondaryWindows final : public SecondaryWindows {
 public:
  SdlSecondaryWindows(SDL_Window* main_window, SDL_GLContext gl, ImFontAtlas* atlas);
  ~SdlSecondaryWindows() override;
  SdlSecondaryWindows(const SdlSecondaryWindows&) = delete;
  SdlSecondaryWindows& operator=(const SdlSecondaryWindows&) = delete;

  // Whether secondary windows can exist here (the X11 video driver).
  static bool supported();

  bool show(const SecondaryWindowSpec& spec, const std::function<void()>& draw) override;
  void move_to(const std::string& id, ScreenXY at) override;
  void resize(const std::string& id, float width, float height, float min_width, float min_height) override;
  bool take_close_request(const std::string& id) override;
  void begin_move(const std::string& id) override;
  std::optional<Rect> screen_rect(const std::string& id) const override;
  std::optional<Rect> main_monitor() const override;
  ScreenXY pointer() const override;

  // An event for one of these windows, or a key or text event while one of
  // them has a text field in use, is taken here (true); the main window does
  // not see it. A press in the main window ends the text field's use.
  bool route(const SDL_Event& e);
  // Whether the pointer is over one of these windows (the main window then
  // sees no pointer).
  bool pointer_over() const;
  // At the frame's end: windows not shown in this frame close.
  void end_frame();

 private:
  struct Entry;
  void close(Entry& entry);
  Entry* find(const std::string& id);
  const Entry* find(const std::string& id) const;
  Entry* find_by_sdl_id(Uint32 window_id);

  SDL_Window* main_window_;
  SDL_GLContext gl_;
  ImFontAtlas* atlas_;
  std::map<std::string, std::unique_ptr<Entry>> windows_;
};

}  // namespace vessarin::ui
