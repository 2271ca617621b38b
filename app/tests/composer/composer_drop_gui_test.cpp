// Files dropped on the real window as a file manager drops them (an XDND
// source of the test owns the drag selection and answers it as a
// text/uri-list): a text file outside the workspace and a PNG give their
// chips, and Send hands the document to the model as a file context and the
// picture as a PNG data URL (a keyless local account on the loopback script
// server). A document dropped afterwards is still in the composer after the
// program is quit and started again, and Send delivers it. Drops that
// cannot be attached say why, and nothing hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

// Last: Xlib's macros must not reach the headers above.
#include "support/xdnd_source.hpp"

namespace vessarin::app::testing {
namespace composer_drop_gui {

namespace vt = ::vessarin::testing;

class ComposerDropGui : public PanelScreenTest {
 protected:
  // Drops `files` on the composer's field of the running program.
  void drop(const std::vector<stdfs::path>& files) {
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window) << "no window";
    nudge();
    // Over the field (where its hint was last seen: a running chat shows
    // another one); where on the window does not matter to the drop.
    if (const std::optional<ui::Rect> hint = run_starting("Ask, plan")) field_ = hint;
    ASSERT_TRUE(field_) << "no composer hint";
    const std::optional<ui::Rect> field = field_;
    XdndSource source(x_->display());
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(source.drop(std::stoul(*window), static_cast<int>(field->x0) + 40,
                            static_cast<int>((field->y0 + field->y1) / 2), files))
        << "the window did not take the drop";
  }
  std::optional<ui::Rect> field_;
  // Types `text` into the field and sends; the body of the model request
  // that carries `text`.
  std::string send(vt::ScriptServer& server, const std::string& text) {
    nudge();
    const std::optional<ui::Rect> field = run_starting("Ask, plan");
    EXPECT_TRUE(field) << "no composer hint";
    if (!field) return {};
    click(static_cast<int>(field->x0) + 40, static_cast<int>((field->y0 + field->y1) / 2));
    EXPECT_TRUE(input().type(text));
    EXPECT_TRUE(input().chord("ctrl", "Return"));
    std::string body;
    EXPECT_TRUE(eventually([&] {
      for (const auto& r : server.requests()) {
        if (r.path() == "/v1/chat/completions" && r.body.find(text) != std::string::npos) {
          body = r.body;
          return true;
        }
      }
      return false;
    })) << "the prompt did not reach the model";
    return body;
  }
};

TEST_F(ComposerDropGui, DroppedFilesGiveChipsAndReachTheModelAndADraftDropSurvivesARestart) {
  vt::ScriptServer server;
  for (const char* words : {"Read them.", "Read it."}) {
    vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply(words));
    reply.path = "/v1/chat/completions";
    server.add(reply);
  }
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  const stdfs::path shop = home_.path() / "shop";
  const stdfs::path docs = home_.path() / "docs";
  stdfs::create_directories(shop);
  stdfs::create_directories(docs);
  vt::write_text(docs / "otter.txt", "walrus harbour seven\n");
  vt::write_text(docs / "later.md", "copper kettle nine\n");
  const stdfs::path png = docs / "shot.png";
  ASSERT_TRUE(run_on_display(x_->display(), {"convert", "-size", "40x30", "xc:orange", png.string()}));
  start(shop, isolated_env(home_.path()));
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());

  ASSERT_NO_FATAL_FAILURE(drop({docs / "otter.txt", png}));
  ASSERT_TRUE(wait_for_text("otter.txt")) << "no chip for the dropped document";
  // The picture's chip is its thumbnail, drawn from the texture it was
  // loaded as.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return std::find(f.textures.begin(), f.textures.end(), "attach-shot.png-0") != f.textures.end();
  })) << "no thumbnail for the dropped picture";
  const std::string body = send(server, "look at these");
  EXPECT_NE(body.find("walrus harbour seven"), std::string::npos) << "the document is not in the request";
  EXPECT_NE(body.find("attached/otter.txt"), std::string::npos) << "the document is no file context";
  EXPECT_NE(body.find("data:image/png;base64,"), std::string::npos) << "the picture is not in the request";

  // A third drop, left in the composer; then quit and start again.
  ASSERT_TRUE(wait_for_text("Read them.")) << "the reply did not show";
  ASSERT_NO_FATAL_FAILURE(drop({docs / "later.md"}));
  // The file is read on the pool: its chip reads "Reading…" until then.
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("later.md") != std::string::npos && all.find("Reading\u2026") == std::string::npos;
  })) << "no chip for the third drop";
  stop();
  start(shop, isolated_env(home_.path()));
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(wait_for_text("later.md")) << "the restored composer lost the dropped document";
  const std::string again = send(server, "and this one");
  EXPECT_NE(again.find("copper kettle nine"), std::string::npos) << "the restored document did not reach the model";
  stop();
}

// What cannot be attached says why and holds nothing up: a folder, a FIFO
// (never read: it would wait for a writer) and an empty file; a document
// dropped while a large picture still decodes; fifty files at once give five
// documents, then the limit's notice.
TEST_F(ComposerDropGui, BadDropsSayWhyAndNothingHangs) {
  const stdfs::path shop = home_.path() / "shop";
  const stdfs::path docs = home_.path() / "docs";
  stdfs::create_directories(shop);
  stdfs::create_directories(docs / "box");
  ASSERT_EQ(::mkfifo((docs / "pipe").c_str(), 0600), 0);
  vt::write_text(docs / "empty.txt", "");
  vt::write_text(docs / "note.txt", "heron\n");
  const stdfs::path big = docs / "big.png";
  ASSERT_TRUE(run_on_display(x_->display(), {"convert", "-size", "3000x2000", "gradient:red-blue", big.string()}));
  std::vector<stdfs::path> fifty;
  for (int i = 0; i < 50; ++i) {
    fifty.push_back(docs / ("d" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt"));
    vt::write_text(fifty.back(), "line " + std::to_string(i) + "\n");
  }
  start(shop, isolated_env(home_.path()));
  wait_ready();

  ASSERT_NO_FATAL_FAILURE(drop({docs / "box", docs / "pipe", docs / "empty.txt"}));
  ASSERT_TRUE(wait_for_text("Not a text document or image: pipe")) << "no notice for the FIFO";
  // The files are read on the pool side by side, and the notice shows for
  // one frame: the empty file's chip may still say it is reading then. Once
  // its read is in, no frame names it (a chip made of it would stay).
  EXPECT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("empty.txt") == std::string::npos; }))
      << "the empty file gave a chip: " << watch_.last()->all_text();

  // A document dropped while the picture decodes on the pool.
  ASSERT_NO_FATAL_FAILURE(drop({big}));
  ASSERT_NO_FATAL_FAILURE(drop({docs / "note.txt"}));
  ASSERT_TRUE(wait_for_text("note.txt")) << "the document waited for the picture";
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    return std::find(f.textures.begin(), f.textures.end(), "attach-big.png-0") != f.textures.end();
  })) << "no thumbnail for the large picture";

  // Fifty at once: four more documents make five, then the notice.
  ASSERT_NO_FATAL_FAILURE(drop(fifty));
  ASSERT_TRUE(wait_for_text("At most 5 document attachments")) << "no notice for the sixth document";
  ASSERT_TRUE(wait_for_text("d03.txt")) << "the drop's first documents gave no chips";
  EXPECT_EQ(watch_.last()->all_text().find("d04.txt"), std::string::npos) << "a sixth document was attached";
  stop();
}

}  // namespace composer_drop_gui
}  // namespace vessarin::app::testing
