// The window's cloud controller over a scripted backend, and its card in
// headless frames: the poll delay and its saturation, jobs that end without
// a result, one job for two clicks in a row, the card's three states and
// its cut of an overlong code, results that land with the settings window
// closed, and which confirmation pages go to the browser (a stub xdg-open
// first on PATH records what it was given).
#include "cloud_account/cloud_account.hpp"
#include "main/cloud_frames.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "main/shell/shell_state.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/time.hpp"

namespace vessarin::app {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;
using ::vessarin::app::testing::vessarin_fonts;

// A backend whose answers each test scripts; a call with `drop` set throws,
// as a job that dies does, and a held call waits for `release`.
class ScriptedCloud final : public CloudBackend {
 public:
  // The last number is the poll interval in seconds: with 5, the first poll falls due 5000 ms
  // after the sign-in starts. Pool threads read auth, poll_outcome and drop without a lock, so
  // tests change them only while no job is using them.
  cloud::DeviceAuthorization auth{"dc-1", "ABCD-1234", "https://verify.test/d", 600, 5};
  cloud::SessionOutcome poll_outcome{cloud::SessionOutcome::Kind::Pending, std::nullopt, ""};
  bool drop = false;
  // Atomic because the jobs write it while signed_in() and account_stored() read it without taking
  // mu_.
  std::atomic<bool> stored{false};
  std::atomic<int> starts{0}, polls{0}, refreshes{0}, sign_outs{0};

  // Calls made from here on block in wait() until release(). A test uses it to keep a job in
  // flight for as long as it needs to look at the busy state.
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      // The flag changes under mu_ so that a waiter between its check and its sleep cannot miss
      // the wake-up. The lock is dropped before notify_all(), so woken threads do not run straight
      // into it.
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

  Result<cloud::DeviceAuthorization> start_device_sign_in(std::string_view) override {
    // Counted before the wait, so a held call already shows in the counter. The other scripted
    // jobs keep the same order.
    ++starts;
    wait();
    // Read after the wait, so what matters is the value at the time the call is let go. The
    // exception leaves the job without any result, which is different from a returned Error.
    if (drop) throw std::runtime_error("job died");
    return auth;
  }
  cloud::SessionOutcome poll_device_sign_in(std::string_view) override {
    ++polls;
    wait();
    if (drop) throw std::runtime_error("job died");
    // Only a SignedIn answer stores an account; with the default Pending answer a poll changes
    // nothing and the sign-in goes on.
    if (poll_outcome.kind == cloud::SessionOutcome::Kind::SignedIn) stored = true;
    return poll_outcome;
  }
  Result<cloud::CloudState> refresh_cloud_session() override {
    ++refreshes;
    wait();
    if (drop) throw std::runtime_error("job died");
    // A refresh never succeeds here. The card test for busy jobs relies on this exact text
    // appearing after the controller's own prefix.
    return Error("Sign in to Vessarin Cloud first.");
  }
  Status sign_out_cloud() override {
    ++sign_outs;
    wait();
    // Cleared before the throw, so a sign-out that dies has still removed the local account. This
    // matches the status line that says "Signed out locally, but ...".
    stored = false;
    if (drop) throw std::runtime_error("job died");
    return {};
  }
  bool signed_in() override { return stored.load(); }
  bool account_stored() override { return stored.load(); }
  Result<std::vector<cloud::CloudDevice>> list_cloud_devices() override { return std::vector<cloud::CloudDevice>{}; }
  Result<std::string> revoke_cloud_device(std::string_view id) override { return std::string(id); }
  Result<cloud::RelaySession> fetch_relay_session(std::string_view, bool, std::string_view) override {
    return Error("no relay in these tests");
  }

 private:
  void wait() {
    std::unique_lock lock(mu_);
    // The predicate covers spurious wake-ups and lets the call pass at once when nothing is held.
    cv_.wait(lock, [&] { return !held_; });
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

// Owns everything a controller points to. Tests call make() themselves, after they have scripted
// the backend, because the controller is built there and not in SetUp().
class CloudController_ : public ::testing::Test {
 protected:
  // A test that fails between hold() and release() would leave a pool thread blocked in wait().
  // Releasing here, before the members are destroyed, lets that job end.
  ~CloudController_() override { backend_->release(); }
  // With `window` (the window's own, in the opener test), else the
  // recording one.
  CloudController& make(std::shared_ptr<CloudWindow> window = nullptr) {
    // No companion is set, so these tests cover the account alone; the relay session tests pass
    // one.
    CloudControllerHooks hooks;
    hooks.backend = backend_;
    hooks.window = window ? std::move(window) : window_;
    hooks.pool = &pool_;
    // The clock moves only when a test calls advance_ms(), so poll times can be checked to the
    // millisecond without sleeping.
    hooks.clock = &clock_;
    hooks.device_name = "desk";
    // A second make() in the same test replaces the controller, while backend, clock and pool stay
    // the same.
    cloud_.emplace(std::move(hooks));
    return *cloud_;
  }
  // Frames of the logic pass until `done` holds.
  template <class Done>
  bool frames_until(Done done) {
    return cloud_frames::frames_until(*cloud_, done);
  }
  // Takes finished results on the test's thread until no slot is busy, so a status checked
  // afterwards is the one the last job left.
  bool settled() { return cloud_frames::settled(*cloud_); }
  // Brings the controller to the state where a code is shown and the first poll is scheduled. The
  // ASSERT returns from this helper alone, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void start_pending() {
    cloud_->start_cloud_sign_in();
    ASSERT_TRUE(frames_until([&] { return cloud_->pending_sign_in().has_value(); }));
  }

  std::shared_ptr<ScriptedCloud> backend_ = std::make_shared<ScriptedCloud>();
  ManualClock clock_;
  BlockingPool pool_{4};
  std::shared_ptr<cloud_frames::RecordingCloudWindow> window_ = std::make_shared<cloud_frames::RecordingCloudWindow>();
  // Declared after the backend, clock, pool and window it uses, so it is destroyed before them.
  std::optional<CloudController> cloud_;
};

TEST(CloudPollDelay, NeverBelowTwoSecondsAndSaturates) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The edge is at kMax / 1000 = 9223372036854775 seconds: times 1000 gives 9223372036854775000,
  // which still fits. One second more would need 9223372036854776000, above the maximum of
  // 9223372036854775807, so the delay becomes kMax instead of wrapping to a negative time.
  const std::pair<std::uint64_t, std::int64_t> cases[] = {
      {0, 2000},
      {1, 2000},
      {2, 2000},
      {7, 7000},
      {static_cast<std::uint64_t>(kMax / 1000), (kMax / 1000) * 1000},
      {static_cast<std::uint64_t>(kMax / 1000) + 1, kMax},
      {std::numeric_limits<std::uint64_t>::max(), kMax},
  };
  for (const auto& [interval, ms] : cases) EXPECT_EQ(cloud_poll_delay_ms(interval), ms) << interval;
}

TEST_F(CloudController_, AnEndlessIntervalPutsThePollAtTheEndOfTime) {
  backend_->auth.interval = std::numeric_limits<std::uint64_t>::max();
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending());
  // The delay is already the largest value, so adding it to the current time must saturate as
  // well. A wrapped sum would be a time in the past and the poll would be due at once.
  EXPECT_EQ(cloud_->next_sign_in_poll(), std::numeric_limits<std::int64_t>::max());
  clock_.advance_ms(365LL * 24 * 3600 * 1000);
  cloud_->poll_cloud_jobs();
  // A started poll would fill the session slot within poll_cloud_jobs() itself, so this check does
  // not depend on when a pool thread gets to run; the counter below confirms it from the backend's
  // side.
  EXPECT_FALSE(cloud_->jobs().session);
  EXPECT_EQ(backend_->polls.load(), 0);
}

TEST_F(CloudController_, AsksForTheFrameInWhichThePollComesDue) {
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending());
  ASSERT_FALSE(window_->waits.empty());
  // Interval 5 gives 5 * 1000 = 5000 ms, and the clock has not moved since the sign-in started.
  EXPECT_EQ(window_->waits.back(), 5000);
  const std::size_t asked = window_->waits.size();
  // The logic pass runs in every frame. Without a memory of the frame already asked for, each pass
  // would add one more request.
  for (int i = 0; i < 10; ++i) cloud_->poll_cloud_jobs();
  EXPECT_EQ(window_->waits.size(), asked) << "asked again for the same frame";
  // Exactly at the due time the poll starts. Its answer is Pending, so the controller schedules
  // the next poll, again 5000 ms away.
  clock_.advance_ms(5000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(settled());
  EXPECT_EQ(window_->waits.back(), 5000) << "the next poll's frame";

  // A poll far off is asked for a minute at a time.
  cloud_->cancel_cloud_sign_in();
  backend_->auth.interval = 3600;
  // Emptied so that the comparisons below see the whole list of requests made for the new sign-in.
  window_->waits.clear();
  ASSERT_NO_FATAL_FAILURE(start_pending());
  // The poll is 3600 * 1000 = 3,600,000 ms away, but a single request is capped at 60,000 ms.
  EXPECT_EQ(window_->waits, std::vector<std::int64_t>{60'000});
  clock_.advance_ms(60'000);
  cloud_->poll_cloud_jobs();
  // After one minute 3,540,000 ms are left, so the cap applies again and the second request is
  // 60,000 ms too.
  EXPECT_EQ(window_->waits, (std::vector<std::int64_t>{60'000, 60'000}));
}

TEST_F(CloudController_, AJobThatEndsWithoutAResultSaysSo) {
  make();
  // The start job itself dies, so no sign-in becomes pending and the error line is all that
  // remains.
  backend_->drop = true;
  cloud_->start_cloud_sign_in();
  ASSERT_TRUE(settled());
  // The second field marks the line as an error; progress and success lines carry false.
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Cloud sign-in did not return a result.", true}));

  backend_->drop = false;
  ASSERT_NO_FATAL_FAILURE(start_pending());
  // Set once the start has delivered its code, so that the job that dies is the poll.
  backend_->drop = true;
  clock_.advance_ms(5000);
  cloud_->poll_cloud_jobs();
  ASSERT_TRUE(settled());
  EXPECT_EQ(cloud_->cloud_status(), (CloudStatusLine{"Cloud request did not return a result.", true}));
  EXPECT_TRUE(cloud_->pending_sign_in()) << "the sign-in goes on with the next poll";

  // The drop flag is still set, so this request dies too, after the backend has forgotten the
  // account.
  cloud_->sign_out_cloud();
  ASSERT_TRUE(settled());
  EXPECT_EQ(cloud_->cloud_status(),
            (CloudStatusLine{"Signed out locally, but the Cloud sign-out request did not return a result.", true}));
}

// Draws the card with the controller in a headless window. The usual order is frame(), then
// click() on a rectangle from layout_, then frame() again before shows(), since click() does not
// refresh texts_.
class CloudCard : public CloudController_ {
 protected:
  void frame() {
    ui_.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 480));
      ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
      // The layout returned here holds the buttons' rectangles for this frame; a later click()
      // aims at them.
      layout_ = draw_cloud_account_card(ctx, *cloud_);
      ImGui::End();
    });
    texts_ = ui_.texts();
  }
  void click(const ui::Rect& r) {
    // Stops the test when the button has no width, since a click at the middle of an empty
    // rectangle would hit something else or nothing.
    ASSERT_GT(r.x1, r.x0) << "the button was not drawn";
    // The click lands in the middle of the button. The callback draws the same window at the same
    // place and size, so the rectangle measured earlier still fits.
    ui_.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 480));
      ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
      layout_ = draw_cloud_account_card(ctx, *cloud_);
      ImGui::End();
    });
  }
  // Looks at the texts of the last frame() call, not at anything drawn during a click.
  bool shows(std::string_view text) const { return has_text(texts_, text); }

  HeadlessUi ui_{800, 600, vessarin_fonts()};
  CloudCardLayout layout_;
  std::vector<std::string> texts_;
};

TEST_F(CloudCard, SignedOutThenPendingThenSignedIn) {
  // Keeps the start job in flight, so that the second click and the "Starting" line meet a running
  // job however fast the pool is.
  backend_->hold();
  make();
  frame();
  frame();
  EXPECT_TRUE(shows("Vessarin Cloud"));
  EXPECT_TRUE(shows("Sign in to Vessarin Cloud"));
  EXPECT_TRUE(shows("Refresh Cloud status"));
  // Two clicks in frames one after the other start one job.
  ASSERT_NO_FATAL_FAILURE(click(layout_.sign_in));
  ASSERT_NO_FATAL_FAILURE(click(layout_.sign_in));
  frame();
  EXPECT_TRUE(shows("Starting Vessarin Cloud sign-in"));
  backend_->release();
  ASSERT_TRUE(frames_until([&] { return cloud_->pending_sign_in().has_value(); }));
  EXPECT_EQ(backend_->starts.load(), 1);
  // The page was opened once without a click on the card, as soon as the code arrived.
  EXPECT_EQ(window_->opened, std::vector<std::string>{"https://verify.test/d"});

  frame();
  EXPECT_TRUE(shows("Confirmation code"));
  EXPECT_TRUE(shows("ABCD-1234"));
  EXPECT_TRUE(shows("Copy"));
  EXPECT_TRUE(shows("Finish confirmation in the browser. Vessarin will continue automatically."));
  EXPECT_TRUE(shows("Open confirmation"));
  EXPECT_TRUE(shows("Cancel sign-in"));
  EXPECT_TRUE(shows("Browser opened. Enter the displayed code to confirm this device."));
  EXPECT_FALSE(shows("Sign in to Vessarin Cloud"));
  ASSERT_NO_FATAL_FAILURE(click(layout_.copy));
  EXPECT_EQ(ui_.clipboard(), "ABCD-1234");
  ASSERT_NO_FATAL_FAILURE(click(layout_.open));
  // The second entry comes from the Open confirmation button, after the automatic one.
  EXPECT_EQ(window_->opened.size(), 2u);

  // The next poll will answer SignedIn. It also sets the backend's stored flag, which the wait
  // below needs through signed_in().
  backend_->poll_outcome = {cloud::SessionOutcome::Kind::SignedIn, cloud::CloudState{{"a", "e", "n"}}, ""};
  clock_.advance_ms(5000);
  ASSERT_TRUE(frames_until([&] { return !cloud_->pending_sign_in() && cloud_->signed_in(); }));
  frame();
  EXPECT_TRUE(shows("Cloud account connected"));
  EXPECT_TRUE(shows("Sign out"));
  EXPECT_FALSE(shows("Confirmation code"));

  ASSERT_NO_FATAL_FAILURE(click(layout_.sign_out));
  ASSERT_TRUE(settled());
  frame();
  EXPECT_TRUE(shows("Signed out of Vessarin Cloud."));
  EXPECT_TRUE(shows("Sign in to Vessarin Cloud"));
}

// The code has 10 * 1024 = 10240 characters. The card shows the first kCloudUserCodeShown of them
// and an ellipsis, while the clipboard gets all of them.
TEST_F(CloudCard, AnOverlongCodeIsCutAndCopiedWhole) {
  backend_->auth.user_code = std::string(10 * 1024, 'Q');
  make();
  ASSERT_NO_FATAL_FAILURE(start_pending());
  frame();
  frame();
  const std::string shown = std::string(kCloudUserCodeShown, 'Q');
  EXPECT_TRUE(shows(shown + "\u2026"));
  // One character past the cut must not be drawn; without this check a card that shows the full
  // code could go unnoticed.
  EXPECT_FALSE(shows(shown + "Q"));
  ASSERT_NO_FATAL_FAILURE(click(layout_.copy));
  EXPECT_EQ(ui_.clipboard(), backend_->auth.user_code);
  // The buttons stay inside the card's column.
  EXPECT_LT(layout_.cancel.x1, 640);
}

TEST_F(CloudCard, AResultLandsWithTheWindowClosed) {
  // The result cannot arrive while the card is still drawn, so it is certain to land after the
  // last frame.
  backend_->hold();
  make();
  frame();
  ASSERT_NO_FATAL_FAILURE(click(layout_.sign_in));
  // The settings window closes: the card is no longer drawn, the logic pass
  // still polls.
  backend_->release();
  ASSERT_TRUE(frames_until([&] { return cloud_->pending_sign_in().has_value(); }));
  EXPECT_EQ(cloud_->cloud_status()->text, "Browser opened. Enter the displayed code to confirm this device.");
}

TEST_F(CloudCard, BusyJobsDisableTheButtonsThatStartJobs) {
  backend_->hold();
  make();
  // The held refresh occupies the account's job, so both clicks below fall on disabled buttons.
  cloud_->refresh_cloud_status();
  frame();
  ASSERT_NO_FATAL_FAILURE(click(layout_.sign_in));
  ASSERT_NO_FATAL_FAILURE(click(layout_.refresh));
  EXPECT_EQ(backend_->starts.load(), 0);
  backend_->release();
  ASSERT_TRUE(settled());
  // One refresh, the one asked for directly: the click neither started a second nor left one
  // waiting to run after the first.
  EXPECT_EQ(backend_->refreshes.load(), 1);
  frame();
  EXPECT_TRUE(shows("Cloud sign-in failed: Sign in to Vessarin Cloud first."));
}

TEST_F(CloudCard, OnlyWebPagesGoToTheBrowser) {
  vt::TempDir bin("vessarin-cloud-opener");
  const stdfs::path record = bin.path() / "opened.txt";
  // The stub writes to a .part file and then renames it, so the record appears under its final
  // name only when complete. printf '%s' adds no newline, so the file equals the address byte for
  // byte.
  vt::write_text(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part'\nmv '" +
                                              record.string() + ".part' '" + record.string() + "'\n");
  stdfs::permissions(bin.path() / "xdg-open", stdfs::perms::owner_all);
  // The temporary directory comes first so that the stub is found before an installed xdg-open.
  // The old PATH stays behind it because the script itself needs mv.
  const vt::ScopedEnv path("PATH", bin.path().string() + ":" + env::text("PATH").value_or("/usr/bin:/bin"));
  struct Case {
    std::string uri;
    bool opens;
  };
  const Case cases[] = {
      {"https://verify.test/device?code=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"vessarin-custom://confirm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::error_code ec;
    // Removes the record of the case before, which would otherwise look like an opened page. The
    // error_code form is used because in the first case there is no file yet.
    stdfs::remove(record, ec);
    backend_->auth.verification_uri = c.uri;
    // The window's own opener takes the place of the recording window here, and each case gets a
    // fresh controller that sees the new address.
    make(context_cloud_window(ui_.ctx(), SystemOpener()));
    ASSERT_NO_FATAL_FAILURE(start_pending());
    frame();
    frame();
    if (c.opens) {
      // The stub is a process of its own, so the test has to wait for its file to appear.
      ASSERT_TRUE(vt::wait_for_file(record));
      EXPECT_EQ(vt::read_text(record), c.uri);
      EXPECT_FALSE(cloud_->unopened_page());
      EXPECT_FALSE(shows("was not opened"));
    } else {
      // A refused address is kept, so the card can show it and offer it for copying in place of
      // opening it.
      EXPECT_EQ(cloud_->unopened_page(), c.uri);
      EXPECT_TRUE(shows("This confirmation address was not opened: " + c.uri));
      ASSERT_NO_FATAL_FAILURE(click(layout_.copy_page));
      EXPECT_EQ(ui_.clipboard(), c.uri);
      // Open confirmation does not hand it over either.
      ASSERT_NO_FATAL_FAILURE(click(layout_.open));
      EXPECT_FALSE(stdfs::exists(record));
    }
    cloud_->cancel_cloud_sign_in();
  }
}

}  // namespace
}  // namespace vessarin::app
