// What's new's place among the registered dialogs: the running build's notes
// from the embedded changelog, shown until any close records them as seen.
#include "whats_new/whats_new_feature.hpp"

#include <utility>

#include "brand/brand.hpp"

namespace vessarin::app {

WhatsNewFeature::WhatsNewFeature(ui::Context ctx, const settings::StartupSettings& settings, WhatsNewStore store,
                                 bool show, markdown::MarkdownRenderCache::ExternalOpener opener)
    : ctx_(std::move(ctx)), settings_(settings), store_(std::move(store)), show_(show), notes_(std::move(opener)) {}

void WhatsNewFeature::install(FeatureSetup& setup) {
  // After the welcome among the dialogs, so that it lies on top of it.
  setup.places.add_dialog(WindowEntry{std::string(kWhatsNewDialog), "What's new", [this] { open_whats_new(); },
                                      [this] { return show_; },
                                      [this](ui::Context& ctx) {
                                        layout_ = draw_whats_new(ctx, show_,
                                                                 WhatsNewInputs{embedded_changelog(), kAppVersion,
                                                                                settings_, store_, notes_,
                                                                                kChangelogUrl});
                                      }});
}

void WhatsNewFeature::open_whats_new() {
  show_ = true;
  ctx_.request_repaint("what's new");
}

}  // namespace vessarin::app
