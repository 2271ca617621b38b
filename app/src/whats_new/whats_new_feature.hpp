// What's new, as a feature: the dialog with the running build's release
// notes, in its place among the dialogs (after the welcome, which it lies
// on). Start-up decides whether it shows at first (after an upgrade whose
// notes the operator has not seen); cmd::OpenDialog{kWhatsNewDialog} raises
// it again (the About page, the update banner). Any close records the
// running version as seen: the startup section goes back to the window whole,
// to be stored and saved at the frame's save point.
#pragma once

#include <string_view>

#include "whats_new/whats_new.hpp"
#include "markdown/render_cache.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app {

class WhatsNewFeature final : public Feature {
 public:
  // `show` is start-up's decision; `store` takes the section a close
  // changed; `opener` takes the changelog link and the links inside the notes
  // to the system.
  WhatsNewFeature(ui::Context ctx, const settings::StartupSettings& settings, WhatsNewStore store, bool show,
                  markdown::MarkdownRenderCache::ExternalOpener opener);
  std::string_view name() const override { return "what's new"; }
  void install(FeatureSetup& setup) override;

  // Whether the dialog shows: raised at start-up or on request, lowered by
  // any close.
  bool whats_new() const { return show_; }
  void open_whats_new();
  // Where the last frame it was shown drew its parts.
  const WhatsNewLayout& whats_new_layout() const { return layout_; }

 private:
  ui::Context ctx_;
  const settings::StartupSettings& settings_;
  WhatsNewStore store_;
  bool show_ = false;
  // The notes, prepared once.
  markdown::MarkdownRenderCache notes_;
  WhatsNewLayout layout_;
};

}  // namespace vessarin::app
