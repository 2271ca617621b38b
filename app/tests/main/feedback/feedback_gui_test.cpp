// The report window under a private Xvfb with the real upload job (the probe
// scene "feedback"), sending to a loopback HTTPS stand-in of the support
// service: typed with xdotool, Send stays disabled until the details are
// typed, the fixture attachment's thumbnail opens the preview, and Send
// delivers the report (with the screenshot) and empties the form. Then the
// real program: Ctrl+Shift+S shows the screenshot toast, whose click runs the
// xdg-open first on PATH (a stub here) on the screenshots folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "support/files.hpp"
#include "support/frame_input.hpp"
#include "support/probe_fixture.hpp"
#include "support/support_service.hpp"
#include "ui/image.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Searches from the end for the newest "feedback" line, passing over lines of another type or with
// none. The pointer leads into `lines`, so it is good only while that vector stays unchanged; null
// means there is no such line yet.
const nlohmann::json* last_feedback(const std::vector<ProbeProcess::Line>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->json.value("type", "") == "feedback") return &it->json;
  }
  return nullptr;
}

// The rectangle is left, top, right, bottom: [100, 40, 180, 64] gives (140, 52).
ImVec2 rect_centre(const nlohmann::json& r) {
  return ImVec2((r[0].get<float>() + r[2].get<float>()) / 2, (r[1].get<float>() + r[3].get<float>()) / 2);
}

class FeedbackGui : public ProbeFixture {
 protected:
  // Waits for a "feedback" line for which `pred` holds.
  const nlohmann::json* wait_feedback(ProbeProcess& p, const std::function<bool(const nlohmann::json&)>& pred) {
    (void)p.wait_for(
        [&](const std::vector<ProbeProcess::Line>& ls) {
          // Only the newest line is tested, so a state that held earlier and has passed does not
          // count.
          const nlohmann::json* f = last_feedback(ls);
          return f && pred(*f);
        },
        60s);
    // The lines are copied into the fixture so that the returned pointer outlives this call. The
    // next call overwrites them, so a caller must copy what it needs for longer.
    lines_ = p.lines();
    const nlohmann::json* f = last_feedback(lines_);
    // The predicate runs again because newer lines may have come between the wait and the copy. A
    // timeout also ends here, as null.
    return f && pred(*f) ? f : nullptr;
  }
  std::vector<ProbeProcess::Line> lines_;
};

TEST_F(FeedbackGui, TypedReportWithAScreenshotReachesTheService) {
  vessarin::testing::SupportService service;
  REQUIRE_PEER("python3");
  REQUIRE_PEER("openssl");
  ASSERT_TRUE(service.started());
  // The attachment a capture would have left.
  const stdfs::path shot = home_.path() / "attached.png";
  ui::RgbaImage picture;
  picture.width = 400;
  picture.height = 250;
  picture.pixels.assign(400u * 250u * 4u, 180);
  ASSERT_TRUE(ui::write_image_file(shot, picture).ok());
  // The probe gets the local service's host and its CA file, so the real upload job can make its
  // HTTPS connection to it.
  const nlohmann::json fixture{{"account_host", service.host()},
                               {"ca_file", service.ca_file()},
                               {"support_address", "help@example.com"},
                               {"attachment", shot.string()}};
  auto p = probe({"--scene", "feedback", "--fixture", fixture_file(fixture, "feedback").string(), "--size",
                  "1280x1000", "--hold"});
  ASSERT_TRUE(p);
  // Waiting for the preview means that the attachment has been loaded before any input is sent.
  ASSERT_TRUE(wait_feedback(*p, [](const nlohmann::json& f) { return f.value("has_preview", false); }))
      << p->stderr_text();
  const std::string win = window_of(*p);
  ASSERT_TRUE(xdo_->focus(win));
  const auto g = xdo_->geometry(win);
  ASSERT_TRUE(g);
  FrameInput input(x_->display(), p->frames());
  input.set_origin(g->x, g->y);
  // The same size as the window asked for with --size, so words are looked up in the whole frame.
  const ui::Rect whole{0, 0, 1280, 1000};
  // Finds `w` by the word that follows it in the newest frame, which tells apart words that occur
  // more than once. The result is empty if there is no frame or no match.
  auto word = [&](const std::string& w, const std::string& next) {
    auto f = p->frames().last();
    return f ? f->word_in(whole, w, next) : std::nullopt;
  };
  // Frame positions count from the window's corner, while clicks need screen positions, so the
  // window's origin is added.
  auto click_at = [&](float x, float y) { return input.click(g->x + static_cast<int>(x), g->y + static_cast<int>(y)); };

  // The summary alone: Send stays disabled.
  const auto summary = word("e.g.", "Add");
  ASSERT_TRUE(summary) << "no summary hint drawn";
  ASSERT_TRUE(click_at(summary->first, summary->second));
  ASSERT_TRUE(input.type("Crash on save"));
  // The full text is awaited, so every key has arrived before Send is checked.
  const nlohmann::json* f = wait_feedback(*p, [](const nlohmann::json& f) { return f.value("summary", "") == "Crash on save"; });
  ASSERT_TRUE(f);
  // The fallback is the failing value: a line without the key counts as enabled and fails. The
  // checks after the send use the same device.
  EXPECT_FALSE(f->value("can_send", true));
  const ImVec2 send = rect_centre(f->at("send"));
  ASSERT_TRUE(click_at(send.x, send.y));
  EXPECT_TRUE(last_feedback(p->lines())->at("status").is_null()) << "a disabled Send sent nothing";
  EXPECT_EQ(service.received(), 0);

  // The details: Send is enabled.
  const auto details = word("more", "detail\xE2\x80\xA6");
  // The escaped bytes are the UTF-8 form of the ellipsis that ends the hint.
  ASSERT_TRUE(details) << "no details hint drawn";
  ASSERT_TRUE(click_at(details->first, details->second));
  ASSERT_TRUE(input.type("It hangs"));
  ASSERT_TRUE(wait_feedback(*p, [](const nlohmann::json& f) { return f.value("can_send", false); }));

  // Down to the screenshot section; its thumbnail opens the preview.
  const auto intro = word("Tell", "us");
  ASSERT_TRUE(intro);
  ASSERT_TRUE(input.wheel(g->x + intro->first, g->y + intro->second, false, 12));
  // The thumbnail is null while it is not drawn. Its bottom edge must also be above 960 in a
  // window 1000 high, so that its centre can be clicked.
  f = wait_feedback(*p, [](const nlohmann::json& f) {
    return !f.at("thumbnail").is_null() && f.at("thumbnail")[3].get<float>() < 960;
  });
  ASSERT_TRUE(f) << "the thumbnail did not come into view";
  // A copy, because the next wait replaces the lines that `f` points into.
  const nlohmann::json thumb = f->at("thumbnail");
  EXPECT_NEAR(thumb[2].get<float>() - thumb[0].get<float>(), 166.4f, 1.0f);  // 400 x 250 at 104 / 250
  const ImVec2 t = rect_centre(thumb);
  ASSERT_TRUE(click_at(t.x, t.y));
  // The flag alone is not enough: the click on the close button needs the preview's rectangle.
  f = wait_feedback(*p, [](const nlohmann::json& f) { return f.value("preview_open", false) && !f.at("preview").is_null(); });
  ASSERT_TRUE(f) << "the preview did not open";
  // Its close button, at the right end of its title strip.
  const nlohmann::json preview = f->at("preview");
  const auto title = word("Screenshot", "preview");
  ASSERT_TRUE(title);
  // The button is reached 26 pixels in from the right edge, at the height of the title's words: a
  // right edge at 1000 gives x = 974.
  ASSERT_TRUE(click_at(preview[2].get<float>() - 26, static_cast<float>(title->second)));
  f = wait_feedback(*p, [](const nlohmann::json& f) { return !f.value("preview_open", true); });
  ASSERT_TRUE(f) << "the preview did not close";

  // Send: the report arrives with the screenshot, and the form empties.
  const ImVec2 send2 = rect_centre(f->at("send"));
  ASSERT_TRUE(click_at(send2.x, send2.y));
  // The window closing is the sign that the answer came; the status and the emptied fields are
  // then read from that same line.
  f = wait_feedback(*p, [](const nlohmann::json& f) { return !f.value("open", true); });
  ASSERT_TRUE(f) << "no answer; stderr: " << p->stderr_text();
  EXPECT_EQ(f->value("status", ""), "Report sent to help@example.com.");
  EXPECT_EQ(f->value("summary", "x"), "");
  EXPECT_EQ(f->value("details", "x"), "");
  EXPECT_FALSE(f->value("attached", true));
  // This has to stop the test on failure, because the body of report 1 is read next.
  ASSERT_EQ(service.received(), 1);
  // The ordered type keeps the keys as they were sent, so the comparison checks their order too;
  // the plain json type would sort them.
  const auto body = nlohmann::ordered_json::parse(service.body(1));
  std::vector<std::string> keys;
  for (const auto& [k, _] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "description", "steps", "expected", "reply_to",
                                            "include_diagnostics", "report", "screenshot_base64"}));
  EXPECT_EQ(body["summary"], "Crash on save");
  EXPECT_EQ(body["description"], "It hangs");
  // The decoded screenshot must equal the file byte for byte, so the picture is sent as saved and
  // not encoded anew.
  EXPECT_EQ(encoding::base64_decode(body["screenshot_base64"].get<std::string>()), read_text(shot));
  const std::string report = body["report"];
  EXPECT_NE(report.find("## Summary\nCrash on save\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nDiagnostics:\nVessarin 0.2.10\nbuild: probe (2026-01-01)\n"), std::string::npos) << report;
}

TEST_F(FeedbackGui, TheScreenshotToastOpensTheScreenshotsFolder) {
  // A stub xdg-open first on PATH records what it was asked to open.
  const stdfs::path bin = home_.path() / "bin";
  stdfs::create_directories(bin);
  const stdfs::path record = home_.path() / "opened.txt";
  // The stub writes to a temporary name and then renames it, so the record appears only when
  // complete. printf adds no newline, which lets the path be compared exactly.
  write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".tmp\" && mv \"" +
                                   record.string() + ".tmp\" \"" + record.string() + "\"\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  stdfs::create_directories(home_.path() / "proj");
  auto env = isolated_env(home_.path());
  const char* path = std::getenv("PATH");
  // The changed PATH goes only into the child's environment. The stub's folder comes first, and a
  // plain system path stands in if the test itself has none.
  env.set["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  FrameWatch watch;
  auto app = start_vessarin_on(*x_, home_.path() / "proj", std::move(env), &watch);
  ASSERT_TRUE(app);
  const auto win = xdo_->window_of_pid(app->pid());
  ASSERT_TRUE(win);
  // Input waits until the main frame has been drawn.
  ASSERT_TRUE(watch.wait_for(shows("Ask, plan, or @mention files"))) << "no main frame";
  (void)xdo_->run({"windowfocus", "--sync", *win});
  const auto g = xdo_->geometry(*win);
  ASSERT_TRUE(g);
  FrameInput input(x_->display(), watch);
  input.set_origin(g->x, g->y);
  // The pointer moves back and forth by one pixel, so each step is a real motion: in a window 800
  // wide at x = 0 it alternates between 400 and 401. The loop ends as soon as a frame reports the
  // focus.
  for (int i = 0; i < 1000 && !(watch.last() && watch.last()->focused); ++i) {
    ASSERT_TRUE(input.move(g->x + g->width / 2 + i % 2, g->y + g->height / 2));
  }
  // The loop can also end by running out of tries, so the focus is checked before the keys are
  // sent.
  ASSERT_TRUE(watch.last() && watch.last()->focused) << "the window did not take the focus";
  ASSERT_TRUE(input.chord("ctrl+shift", "s"));
  const auto toast = watch.wait_for(shows("click to open folder"));
  ASSERT_TRUE(toast) << "no screenshot toast; stderr: " << app->read_stderr();
  // The words are looked up in the very frame that showed the toast, since a later one may no
  // longer have it.
  const auto at = toast->word_in(ui::Rect{0, 0, toast->width, toast->height}, "Screenshot", "saved");
  ASSERT_TRUE(at);
  ASSERT_TRUE(input.click(g->x + at->first, g->y + at->second));
  ASSERT_TRUE(vessarin::testing::wait_for_file(record)) << app->read_stderr();
  // The folder lies under the test's own home, which shows that the program used the isolated
  // environment.
  EXPECT_EQ(read_text(record), (home_.path() / ".config" / "vessarin" / "screenshots").string());
  ASSERT_TRUE(watch.wait_for([](const ReportedFrame& f) {
    return f.all_text().find("click to open folder") == std::string::npos;
  })) << "the toast stayed after its click";
  ::kill(app->pid(), SIGTERM);
  // After SIGTERM the program must end by itself within 15 seconds.
  EXPECT_TRUE(app->wait(15s));
}

}  // namespace
}  // namespace vessarin::app::testing
