// "conversation_rows": the transcript's conversation rows in the window
// stack, one part at a time as the fixture's "part" names it:
//   "bubbles"   prompt bubbles in panes 120, 200 and 1000 points wide;
//   "reply"     a reply in its frame beside the agent's avatar;
//   "thinking"  a finished thinking row closed and open, and a streaming one
//               open with its flicker tail;
//   "answer"    a fresh answer whose reveal began at clock 0 (pass --clock);
//   "live"      the live action line whose text appeared at clock 0;
//   "outcomes"  outcome rows "completed", "stopped (max-turns-reached)" and
//               "failed"; a click opens one ("outcome_expanded" line);
//   "strips"    the composer's removable text cards and image thumbnails;
//               their slots are written as lines when clicked;
//   "attachments" a prompt with an image and a document chip; a click on the
//               image writes "image_preview", on the chip "pending_document_preview".
// With "shot" in the fixture, the window's picture after an outcome row opens
// (and once the prompt's image shows) is written there ("scene_shot" line).
// The application's fonts (with "matrix") are installed before the first
// frame unless the fixture says "fonts": "start". Each part reports the
// rectangles it drew on its first frame.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "chat_view/transcript/attachment_strips.hpp"
#include "chat_view/transcript/live_line.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "chat_view/transcript/reveal.hpp"
#include "chat_view/transcript/run_outcome_row.hpp"
#include "chat_view/transcript/thinking_row.hpp"
#include "main/shell/shell_state.hpp"
#include "markdown/render_cache.hpp"
#include "scene.hpp"
#include "system_open/system_open.hpp"
#include "ui/fonts.hpp"
#include "ui/ids.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "util/blocking_check.hpp"
#include "util/text.hpp"

namespace vessarin::probe {

namespace {

namespace ct = vessarin::agent_panel::transcript;

nlohmann::json conversation_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x, b.y};
}
nlohmann::json conversation_rect_json(const ui::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

sessions::TranscriptEntry scene_entry(sessions::EntryRole role, std::string text) {
  sessions::TranscriptEntry e;
  e.role = role;
  e.text = std::move(text);
  return e;
}

constexpr const char* kAnswerText =
    "The parser now accepts empty input. I added a test for the empty case, fixed the off-by-one in the "
    "tokenizer and ran the whole suite: every test passes. **Done** with `cargo test` green.";

class ConversationRowsScene : public Scene {
 public:
  explicit ConversationRowsScene(const SceneArgs& args)
      : part_(args.fixture.value("part", std::string("bubbles"))),
        live_text_(args.fixture.value("live_text", std::string("Reviewing project files…"))),
        shot_path_(args.fixture.value("shot", std::string())),
        cache_([](std::string_view) {}) {
    if (args.fixture.value("fonts", std::string("app")) == "app") {
      args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
    }
  }

  void frame(ui::Context& ctx, Output& out) override {
    // A picture asked for by a part (after a click, once the image shows)
    // arrives a frame later; it is written to the fixture's "shot" path.
    if (const ui::RgbaImage* picture = ctx.screenshot(); picture != nullptr && shot_asked_ && !shot_path_.empty()) {
      shot_asked_ = false;
      AllowBlocking output(BlockingReason::ProgramOutput);
      const bool ok = ui::write_image_file(shot_path_, *picture).ok();
      out.line({{"type", "scene_shot"}, {"path", shot_path_}, {"ok", ok}});
    }
    if (part_ == "bubbles") {
      bubbles(ctx, out);
    } else if (part_ == "reply") {
      reply(ctx, out);
    } else if (part_ == "thinking") {
      thinking(ctx, out);
    } else if (part_ == "answer") {
      answer(ctx, out);
    } else if (part_ == "live") {
      live(ctx, out);
    } else if (part_ == "outcomes") {
      outcomes(ctx, out);
    } else if (part_ == "attachments") {
      attachments(ctx, out);
    } else if (part_ == "strips") {
      strips(ctx, out);
    }
    first_ = false;
  }

 private:
  ct::MarkdownContext md() { return {&cache_, nullptr, 0}; }

  void bubbles(ui::Context& ctx, Output& out) {
    const auto prompt = scene_entry(sessions::EntryRole::User, "Please make the parser accept empty input.");
    for (float width : {120.0f, 200.0f, 1000.0f}) {
      ImGui::BeginChild(ui::pair_id("bubble_pane", static_cast<std::uint64_t>(width)), ImVec2(width, 110), false,
                        ImGuiWindowFlags_NoScrollbar);
      ct::MessageRowInputs in;
      in.entry = &prompt;
      in.row_key = static_cast<std::uint64_t>(width);
      const float avail = ImGui::GetContentRegionAvail().x;
      ct::draw_message_row(ctx, in);
      const nlohmann::json rect = conversation_item_rect();
      ImGui::EndChild();
      if (first_) {
        const ct::PromptBubbleLayout layout = ct::prompt_bubble_layout(avail);
        out.line({{"type", "bubble"}, {"pane", width}, {"available", avail}, {"width", layout.width},
                  {"lead", layout.lead}, {"rect", rect}});
      }
    }
  }

  void reply(ui::Context& ctx, Output& out) {
    const auto entry = scene_entry(sessions::EntryRole::Assistant,
                                   "## Fixed\nThe parser accepts **empty input** now.\n\n- added a test\n- ran the suite");
    ct::MessageRowInputs in;
    in.entry = &entry;
    in.row_key = 1;
    in.markdown = md();
    ct::draw_message_row(ctx, in);
    if (first_) out.line({{"type", "reply"}, {"rect", conversation_item_rect()}});
  }

  void thinking(ui::Context& ctx, Output& out) {
    auto finished = scene_entry(sessions::EntryRole::Reasoning,
                                "First read the parser, then the failing test, then decide where empty input breaks.");
    finished.thinking_ms = 4200;
    // Row 2 starts open (its collapse state is set before its first frame).
    if (first_) ctx.memory().insert(ui::with_word(ui::pair_id("reasoning", 2), "thought 2"), true);
    if (first_) ctx.memory().insert(ui::with_word(ui::pair_id("reasoning", 3), "thought 3"), true);
    ct::draw_thinking_row(ctx, ct::ThinkingRowInputs{1, std::nullopt, 0}, finished);
    const nlohmann::json closed = conversation_item_rect();
    ImGui::Dummy(ImVec2(0, 8));
    ct::draw_thinking_row(ctx, ct::ThinkingRowInputs{2, std::nullopt, 0}, finished);
    const nlohmann::json open = conversation_item_rect();
    ImGui::Dummy(ImVec2(0, 8));
    auto streaming = scene_entry(sessions::EntryRole::Reasoning, "Checking the tokenizer's end-of-input branch now");
    ct::draw_thinking_row(ctx, ct::ThinkingRowInputs{3, 20u, 0.001}, streaming);
    const nlohmann::json live = conversation_item_rect();
    if (first_) {
      out.line({{"type", "thinking"}, {"closed", closed}, {"open", open}, {"live", live},
                {"duration", ct::thinking_duration_text(ctx.time(), {1, std::nullopt, 0}, finished).value_or("")}});
    }
  }

  void answer(ui::Context& ctx, Output& out) {
    const std::vector<sessions::TranscriptEntry> entries = {scene_entry(sessions::EntryRole::Assistant, kAnswerText)};
    // The reveal began at clock 0: its state is set before the first frame.
    if (first_) ctx.memory().insert(ui::with_word(ImGui::GetID("focus_finding_fx"), "0"), ct::RevealState{0, 0});
    ct::RowSlots slots;
    ct::FocusAnswerInputs in;
    in.entries = entries;
    in.width = 520;
    in.is_fresh = true;
    in.markdown = md();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ct::draw_focus_answer(ctx, in, slots);
    if (first_) {
      const std::string prepared = ct::prepare_reveal_text(kAnswerText);
      const auto n = static_cast<std::uint32_t>(text::char_count(prepared));
      const std::uint32_t shown = ct::reveal_char_count(ctx.time(), 0, n);
      out.line({{"type", "answer"}, {"rect", conversation_item_rect()}, {"x", at.x}, {"y", at.y},
                {"chars", n}, {"shown", shown}, {"tail", std::min<std::uint32_t>(n - std::min(shown, n), 5)}});
    }
  }

  void live(ui::Context& ctx, Output& out) {
    ImGui::BeginChild("live_pane", ImVec2(420, 30));
    if (first_) ctx.memory().insert(ImGui::GetID("focus_live_action_fx"), ct::LiveLineState{live_text_, 0});
    ct::draw_live_action_line(ctx, live_text_, false);
    const nlohmann::json rect = conversation_item_rect();
    ImGui::EndChild();
    if (first_) {
      const ct::LiveLineEffects fx = ct::live_line_effects(ctx.time(), 0, 0, 0);
      out.line({{"type", "live"}, {"rect", rect}, {"cursor_visible", fx.cursor_visible}, {"time", ctx.time()}});
    }
  }

  void outcomes(ui::Context& ctx, Output& out) {
    agent::RunRecord record;
    record.duration_ms = 4200;
    record.tokens_total = 12400;
    record.tool_calls = 7;
    record.cache_read = 1260;
    record.verify.ran = true;
    record.verify.mission_title = "Empty input";
    agent::ContextBreakdown breakdown;
    breakdown.total_tokens = 4000;
    breakdown.sections = {{"System prompt", 1800, "rules"}, {"History", 1400, "turns"}, {"Tools", 800, "schemas"}};
    const char* texts[] = {"completed · 4.2s · 3:42 PM · openai · gpt-5 · High · 12.4k tok · 7 tools",
                           "stopped (max-turns-reached) · 1m02s · 3:44 PM · openai · gpt-5",
                           "failed · 0.9s"};
    for (int i = 0; i < 3; ++i) {
      ImGui::PushID(i);
      const ct::RunOutcomeResponse r =
          ct::draw_run_outcome_row(ctx, texts[i], i == 0 ? &breakdown : nullptr, i < 2 ? &record : nullptr);
      ImGui::PopID();
      ImGui::Dummy(ImVec2(0, 6));
      const auto outcome = vessarin::chat_text::run_outcome_of_summary(texts[i]);
      const ui::Color32 c = ct::run_outcome_colour(outcome);
      if (first_) {
        out.line({{"type", "outcome"}, {"index", i}, {"text", texts[i]}, {"rect", conversation_rect_json(r.rect)},
                  {"title", std::string(vessarin::chat_text::run_outcome_look(outcome).title)},
                  {"colour", {c.r, c.g, c.b}}, {"details", r.has_details}});
      }
      if (r.expanded && !expanded_[i]) {
        out.line({{"type", "outcome_expanded"}, {"index", i}, {"rect", conversation_rect_json(r.rect)}});
        ask_shot(ctx);
      }
      expanded_[i] = r.expanded;
    }
  }

  void attachments(ui::Context& ctx, Output& out) {
    ensure_image(ctx);
    auto prompt = scene_entry(sessions::EntryRole::User, "Compare the screenshot with the notes.");
    sessions::AttachedDocument doc;
    doc.name = "release-notes.md";
    doc.text = std::make_shared<const std::string>("# Notes");
    prompt.documents.push_back(doc);
    std::vector<agent_panel::ImageAttachment> images;
    if (image_) images.push_back(*image_);
    ct::MessageRowInputs in;
    in.entry = &prompt;
    in.images = images;
    const auto clicked = ct::draw_message_row(ctx, in);
    if (image_ && !attachments_reported_) {
      attachments_reported_ = true;
      out.line({{"type", "attachments"}, {"rect", conversation_item_rect()}, {"image", true}});
      ask_shot(ctx);
    }
    if (clicked) out.line({{"type", "image_preview"}, {"name", clicked->name}});
    if (auto pending = ct::take_pending_document_preview(ctx)) {
      out.line({{"type", "pending_document_preview"}, {"name", pending->name}});
    }
  }

  // The composer's form of the strips: removable cards and thumbnails.
  void strips(ui::Context& ctx, Output& out) {
    ensure_image(ctx);
    std::vector<sessions::AttachedDocument> docs(2);
    docs[0].name = "pasted-log.txt";
    docs[0].char_count = 1234;
    docs[0].line_count = 40;
    docs[0].text = std::make_shared<const std::string>("log");
    docs[1].name = "main.cpp";
    docs[1].source = sessions::DocumentSource::Workspace;
    docs[1].context_path = "src/main.cpp";
    ct::TextStripSlots text_slots;
    ct::draw_text_attachment_strip(ctx, ui::text_id("scene_docs"), docs, true, text_slots);
    const nlohmann::json docs_rect = conversation_item_rect();
    std::vector<agent_panel::ImageAttachment> images;
    if (image_) images = {*image_, *image_};
    ct::ImageStripSlots image_slots;
    ct::draw_image_strip(ctx, ui::text_id("scene_images"), images, true, image_slots);
    if (first_) out.line({{"type", "strips"}, {"docs", docs_rect}, {"images", conversation_item_rect()}});
    if (text_slots.preview) out.line({{"type", "strip_preview"}, {"title", text_slots.preview->title}});
    if (text_slots.remove) out.line({{"type", "strip_remove"}, {"index", *text_slots.remove}});
    if (image_slots.remove) out.line({{"type", "image_remove"}, {"index", *image_slots.remove}});
    if (image_slots.open_larger) out.line({{"type", "image_preview"}, {"name", image_slots.open_larger->name}});
  }

  void ensure_image(ui::Context& ctx) {
    if (image_ || ctx.textures() == nullptr) return;
    ui::RgbaImage picture;
    picture.width = 32;
    picture.height = 24;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool on = ((x / 8) + (y / 8)) % 2 == 0;
        picture.pixels.insert(picture.pixels.end(), {std::uint8_t(on ? 230 : 40), 40, std::uint8_t(on ? 40 : 230), 255});
      }
    texture_ = ctx.textures()->load("scene-image", picture);
    if (texture_) image_ = agent_panel::ImageAttachment{texture_->handle(), "", "screenshot.png"};
  }

  void ask_shot(ui::Context& ctx) {
    if (shot_path_.empty()) return;
    shot_asked_ = true;
    ctx.send_viewport_command(ui::ViewportCommand::screenshot());
  }

  std::string part_;
  std::string live_text_;
  std::string shot_path_;
  bool shot_asked_ = false;
  bool attachments_reported_ = false;
  // Links open as in the window, through its system opener.
  markdown::MarkdownRenderCache cache_{app::SystemOpener()};
  bool first_ = true;
  bool expanded_[3] = {false, false, false};
  std::optional<ui::Texture> texture_;
  std::optional<agent_panel::ImageAttachment> image_;
};

}  // namespace

void add_conversation_row_scenes(SceneRegistry& registry) {
  registry.add("conversation_rows", [](const SceneArgs& a) { return std::make_unique<ConversationRowsScene>(a); });
}

}  // namespace vessarin::probe
