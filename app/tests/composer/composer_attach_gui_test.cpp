// Attachments through the real program on a private Xvfb: the add menu's
// "Attach file" runs the chooser first on PATH (a stub that picks two
// files), a 6,000-character paste from the X clipboard (xclip as its owner)
// becomes the chip "pasted-text.txt", and Send hands all three to the
// model as file contexts (a keyless local account on the loopback script
// server).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace composer_attach_gui {

namespace vt = ::vessarin::testing;

constexpr int kToolbarY = 1008;

class ComposerAttachGui : public PanelScreenTest {};

TEST_F(ComposerAttachGui, PickedFilesAndALongPasteReachTheRun) {
  REQUIRE_PEER("xclip");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Read them."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  const stdfs::path shop = home_.path() / "shop";
  const stdfs::path docs = home_.path() / "docs";
  stdfs::create_directories(shop);
  stdfs::create_directories(docs);
  vt::write_text(docs / "notes.md", "walrus harbour seven\n");
  vt::write_text(docs / "b.txt", "copper kettle nine\n");
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(bin);
  // zenity's answer: the chosen paths joined by the separator it was given.
  vt::write_text(bin / "zenity", "#!/bin/sh\nsep='|'\nfor a; do case \"$a\" in --separator=*) sep=\"${a#--separator=}\";; "
                                 "esac; done\nprintf '%s%s%s\\n' '" +
                                     (docs / "notes.md").string() + "' \"$sep\" '" + (docs / "b.txt").string() + "'\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  platform::EnvChanges env = isolated_env(home_.path());
  const char* path = std::getenv("PATH");
  env.set["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  start(shop, env);
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // The add button sits at the left end of the toolbar row, under the
  // field's hint.
  const std::optional<ui::Rect> hint = run_starting("Ask, plan");
  ASSERT_TRUE(hint) << "no composer hint";
  click(static_cast<int>(hint->x0) + 10, kToolbarY);
  const auto menu = wait_for_text("Attach file");
  ASSERT_TRUE(menu) << "the add menu did not open";
  const auto entry = menu->word_in(ui::Rect{0, 0, menu->width, menu->height}, "Attach", "file");
  ASSERT_TRUE(entry);
  click(entry->first, entry->second);
  ASSERT_TRUE(wait_for_text("notes.md")) << "no chip for the first picked file";
  ASSERT_TRUE(wait_for_text("b.txt")) << "no chip for the second picked file";

  // 6,000 characters on the X clipboard, pasted into the field.
  const std::string long_text = "lemur " + std::string(5994, 'k');
  const stdfs::path clip_file = home_.path() / "clip.txt";
  vt::write_text(clip_file, long_text);
  // xclip stays behind as the selection's owner, in a session of its own so
  // the run's end does not take it along.
  ASSERT_TRUE(run_on_display(x_->display(), {"/bin/sh", "-c", "setsid xclip -selection clipboard -i \"$0\" </dev/null >/dev/null 2>&1 &",
                                             clip_file.string()}));
  ASSERT_TRUE(eventually([&] {
    return run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"}).value_or("") == long_text;
  })) << "xclip does not own the clipboard";
  // The chips moved the field, and each one's line of facts comes once its
  // file is read, which can move it again: it is where its hint is drawn,
  // and it has the focus once the hint is gone (an empty field shows it
  // only while it has not).
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    const std::size_t first = all.find("0.0k chars");
    return first != std::string::npos && all.find("0.0k chars", first + 1) != std::string::npos;
  })) << "the chips did not show their files' facts";
  bool field_focused = false;
  for (int attempt = 0; attempt < 5 && !field_focused; ++attempt) {
    nudge();
    const std::optional<ui::Rect> field = run_starting("Ask, plan");
    ASSERT_TRUE(field) << "no composer hint after the chips";
    click(static_cast<int>(field->x0) + 40, static_cast<int>((field->y0 + field->y1) / 2));
    field_focused = watch_
                        .wait_for([](const ReportedFrame& f) { return f.all_text().find("Ask, plan") == std::string::npos; },
                                  5s)
                        .has_value();
  }
  ASSERT_TRUE(field_focused) << "the composer's field did not take the focus";
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "v"));
  ASSERT_TRUE(wait_for_text("pasted-text.txt", 20s))
      << "the long paste gave no chip; shown: " << (watch_.last() ? watch_.last()->all_text() : std::string())
      << "; clipboard holds " << run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard"}).value_or("nothing").size();

  // Send: the three documents reach the model (the field kept the focus).
  ASSERT_NO_FATAL_FAILURE(type("read these"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  EXPECT_TRUE(eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("walrus harbour seven") != std::string::npos &&
          r.body.find("copper kettle nine") != std::string::npos && r.body.find("lemur kkkk") != std::string::npos) {
        return true;
      }
    }
    return false;
  })) << "the attachments did not reach the request";
  stop();
}

// A 1 GiB file (sparse: nothing on disk) picked with "Attach file": while the
// pool reads it its chip reads "Reading…" in frames that go on, then the
// document's chip shows. A file gone before it is read says it could not be.
TEST_F(ComposerAttachGui, AGibibyteFileIsReadWhileFramesGoOn) {
  const stdfs::path shop = home_.path() / "shop";
  const stdfs::path docs = home_.path() / "docs";
  stdfs::create_directories(shop);
  stdfs::create_directories(docs);
  const stdfs::path big = docs / "big.log";
  {
    std::ofstream(big).put('x');
  }
  stdfs::resize_file(big, std::uintmax_t{1} << 30);
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(bin);
  // The chooser picks the path written in "pick" at the time it is asked.
  const stdfs::path pick = home_.path() / "pick";
  vt::write_text(pick, big.string());
  vt::write_text(bin / "zenity", "#!/bin/sh\ncat '" + pick.string() + "'\necho\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  platform::EnvChanges env = isolated_env(home_.path());
  const char* path = std::getenv("PATH");
  env.set["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  start(shop, env);
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());
  const auto attach = [&] {
    const std::optional<ui::Rect> hint = run_starting("Ask, plan");
    ASSERT_TRUE(hint) << "no composer hint";
    click(static_cast<int>(hint->x0) + 10, kToolbarY);
    const auto menu = wait_for_text("Attach file");
    ASSERT_TRUE(menu) << "the add menu did not open";
    const auto entry = menu->word_in(ui::Rect{0, 0, menu->width, menu->height}, "Attach", "file");
    ASSERT_TRUE(entry);
    click(entry->first, entry->second);
  };
  ASSERT_NO_FATAL_FAILURE(attach());
  const auto reading = watch_.wait_for(
      [](const ReportedFrame& f) { return f.all_text().find("big.log  Reading\u2026") != std::string::npos; }, 60s);
  ASSERT_TRUE(reading) << "no frame showed the chip while the file was read";
  // A frame asked for meanwhile is drawn (the read does not hold the window).
  nudge();
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) { return f.frame > reading->frame; }, 60s));
  const auto attached = watch_.wait_for(
      [](const ReportedFrame& f) {
        const std::string all = f.all_text();
        return all.find("Reading\u2026") == std::string::npos && all.find("big.log") != std::string::npos;
      },
      120s);
  ASSERT_TRUE(attached) << "the document's chip did not show";

  // A picked file that is gone by the time it is read.
  vt::write_text(pick, (docs / "gone.txt").string());
  ASSERT_NO_FATAL_FAILURE(attach());
  EXPECT_TRUE(wait_for_text("Could not read as UTF-8 text: gone.txt (the file could not be read)"));

  // The document goes again before the close, so the chat's saved
  // composer does not carry a gibibyte.
  nudge();
  const std::optional<ReportedFrame> last = watch_.last();
  ASSERT_TRUE(last) << "no frame report";
  std::optional<ui::Rect> remove;
  for (const ReportedText& t : last->texts) {
    if (t.text.find("\uE4F6") != std::string::npos) remove = t.rect;
  }
  ASSERT_TRUE(remove) << "no remove control on the document's chip";
  const int rx = static_cast<int>((remove->x0 + remove->x1) / 2);
  const int ry = static_cast<int>((remove->y0 + remove->y1) / 2);
  move(rx - 1, ry);
  move(rx, ry);
  click(rx, ry);
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("big.log") == std::string::npos; },
                              60s))
      << "the document's chip stayed";
  stop();
}

}  // namespace composer_attach_gui
}  // namespace vessarin::app::testing
