// A scripted phone against the whole window: the window's own phone server
// on a free port, a phone paired over HTTP and connected on /watch with its
// token (a Beast WebSocket). Its Prompt becomes the shown chat's run
// "Phone: …", its queued prompt waits in the chat's queue, its mode comes
// back through the window's mirror, and its GetDraft is answered with the
// Draft event on the same socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/prompt_drafts.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/paired_phone.hpp"
#include "phone/remote_devices.hpp"
#include "phone_companion/phone_feature.hpp"
#include "platform/process.hpp"
#include "server/phone_server.hpp"
#include "server/watch_phone.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/project_window.hpp"
#include "support/shell_output.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

class PhoneWindow : public ProjectWindow {
 protected:
  std::string address() { return phone_address(app_->feature<PhoneFeature>()); }
  std::uint16_t port() { return phone_port(app_->feature<PhoneFeature>()); }
  std::string pair() { return pair_phone(app_->feature<PhoneFeature>()); }
  bool frames_until(const std::function<bool()>& holds) {
    return vt::wait_until([&] {
      frame();
      return holds();
    });
  }
};

TEST_F(PhoneWindow, APhonesPromptRunsItsQueuedPromptWaitsAndItsDraftComesBack) {
  REQUIRE_PEER("curl");
  ASSERT_NE(app_->feature<PhoneFeature>().server(), nullptr);
  ASSERT_TRUE(app_->feature<PhoneFeature>().server()->address);
  files::PromptDraft draft;
  draft.id = 1;
  draft.text = "a draft kept for the phone";
  // The window holds the project's drafts once it read them: the draft
  // goes into its list as the desk would add it, and into the file.
  agent_panel::ProjectSession& project = app_->agent_side().panel().shown();
  ASSERT_TRUE(frames_until([&] { return project.drafts_store.ready(); }));
  project.prompt_drafts = {draft};
  ASSERT_TRUE(files::save_prompt_drafts(proj_, {draft}));

  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  vt::WatchPhone phone(port(), "/watch?token=" + token);
  ASSERT_TRUE(phone.open());
  ASSERT_TRUE(phone.read());  // its Hello

  ASSERT_TRUE(phone.send(R"({"type":"Prompt","data":{"text":"hello from the phone","images":[]}})"));
  ASSERT_TRUE(frames_until([&] { return has_text(ui_->texts(), "Phone: hello from the phone"); }));

  agent_panel::ChatChannel& chat = app_->agent_side().panel().visible();
  ASSERT_TRUE(phone.send(R"({"type":"SetQueuePaused","data":{"paused":true}})"));
  ASSERT_TRUE(phone.send(R"({"type":"QueuePrompt","data":{"text":"  after that  ","images":[]}})"));
  ASSERT_TRUE(frames_until([&] { return !chat.prompts.operator_queue.empty(); }));
  EXPECT_EQ(chat.prompts.operator_queue.front().display, "after that");
  EXPECT_TRUE(chat.prompts.queue_paused);

  // The reply comes from a pool job: the phone reads on a thread of its own
  // while the window draws its frames.
  std::atomic<bool> done{false};
  std::optional<std::string> reply;
  bool mirrored = false;
  ASSERT_TRUE(phone.send(R"({"type":"SetMode","data":{"mode":"plan"}})"));
  ASSERT_TRUE(phone.send(R"({"type":"GetDraft","data":{"id":1}})"));
  std::thread reader([&] {
    while (auto text = phone.read()) {
      // The window's mirror sent the mode the phone chose.
      if (text->find("\"Mode\",\"data\":\"Plan\"") != std::string::npos) mirrored = true;
      if (text->find("\"Draft\"") != std::string::npos) reply = *text;
      // The draft's reply comes from the pool and may pass the mirror's
      // events: the phone reads until it has both.
      if (reply && mirrored) break;
    }
    done = true;
  });
  EXPECT_TRUE(frames_until([&] { return done.load(); }));
  reader.join();
  ASSERT_TRUE(reply) << "the phone never received the draft";
  EXPECT_NE(reply->find("a draft kept for the phone"), std::string::npos) << *reply;
  EXPECT_TRUE(mirrored);
  EXPECT_EQ(app_->agent_side().panel().services.agent_mode, settings::PermissionMode::Plan);
}

// A Grok model the phone picks holds: the next ModelSelected the phone
// reads is the pick and none after it names the model before, and the
// settings file keeps it (read with jq).
TEST_F(PhoneWindow, APhonesGrokModelPickHoldsOnTheDeskAndThePhone) {
  REQUIRE_PEER("curl");
  REQUIRE_PEER("jq");
  ASSERT_NE(app_->feature<PhoneFeature>().server(), nullptr);
  ASSERT_TRUE(app_->feature<PhoneFeature>().server()->address);
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  vt::WatchPhone phone(port(), "/watch?token=" + token);
  ASSERT_TRUE(phone.open());
  ASSERT_TRUE(phone.read());  // its Hello

  std::mutex mu;
  std::vector<std::string> models;
  std::thread reader([&] {
    while (auto text = phone.read()) {
      auto j = json::parse(*text);
      const Json* data = j ? json::find_member(*j, "data") : nullptr;
      if (!data || json::string_or(*data, "type") != "ModelSelected") continue;
      const Json* model = json::find_member(*data, "data");
      std::lock_guard lock(mu);
      models.push_back(model && model->is_string() ? model->get<std::string>() : std::string("(not a text)"));
    }
  });
  const auto seen = [&] {
    std::lock_guard lock(mu);
    return models;
  };
  const auto stop_reader = [&] {
    phone.shut_down();
    reader.join();
  };
  // The connecting frame sends the model in use.
  if (!frames_until([&] { return !seen().empty(); })) {
    stop_reader();
    FAIL() << "the phone never read a ModelSelected";
  }
  const std::string before = seen().front();
  const std::string pick = before == "grok-4-fast" ? "grok-4" : "grok-4-fast";
  const std::size_t earlier = seen().size();
  ASSERT_TRUE(phone.send(R"({"type":"SetModel","data":{"key":"grok","model":")" + pick + R"("}})"));
  const auto settings_model = [&] {
    platform::ProcessSpec jq;
    jq.argv = {"jq", "-r", ".agent_model", (home_.config() / "settings.json").string()};
    auto ran = platform::run_process(jq);
    if (!ran.ok() || !ran->success()) return std::string("(jq failed)");
    return std::string(text::trim(ran->stdout_text));
  };
  const bool picked = frames_until([&] { return seen().size() > earlier; });
  // A few frames more: a later frame must not take the pick back.
  const bool saved = frames_until([&] { return settings_model() == pick; });
  for (int i = 0; i < 10; ++i) frame();
  stop_reader();
  ASSERT_TRUE(picked) << "no ModelSelected after the pick";
  EXPECT_TRUE(saved) << settings_model();
  const std::vector<std::string> after(models.begin() + static_cast<std::ptrdiff_t>(earlier), models.end());
  EXPECT_EQ(after.front(), pick);
  EXPECT_EQ(std::count(after.begin(), after.end(), before), 0) << "the old model came back";
  EXPECT_EQ(app_->agent_side().panel().services.provider_family, settings::ActiveProvider::Grok);
}

// A phone saves a draft with a 10 MB photo: the window's frames go on while
// it is taken and written, the draft holds the photo whole, and the drafts
// file does once the pause after the change is over.
TEST_F(PhoneWindow, APhonesDraftWithATenMegabytePhotoIsKeptWhileFramesGoOn) {
  REQUIRE_PEER("curl");
  ASSERT_NE(app_->feature<PhoneFeature>().server(), nullptr);
  ASSERT_TRUE(app_->feature<PhoneFeature>().server()->address);
  agent_panel::ProjectSession& project = app_->agent_side().panel().shown();
  // The project's drafts are read on the pool after the window opened.
  ASSERT_TRUE(frames_until([&] { return project.drafts_store.ready(); }));
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  vt::WatchPhone phone(port(), "/watch?token=" + token);
  ASSERT_TRUE(phone.open());
  ASSERT_TRUE(phone.read());  // its Hello
  const std::string photo = "data:image/jpeg;base64," + std::string(10u * 1000 * 1000, 'Q');
  ASSERT_TRUE(phone.send(R"({"type":"DraftAdd","data":{"text":"with the photo","images":[")" + photo + R"("]}})"));
  ASSERT_TRUE(frames_until([&] { return !project.prompt_drafts.empty(); })) << "the phone's draft never arrived";
  ASSERT_EQ(project.prompt_drafts.front().images.size(), 1u);
  EXPECT_TRUE(project.prompt_drafts.front().images.front() == photo);
  const std::filesystem::path file = files::prompt_drafts_path(proj_);
  ASSERT_TRUE(frames_until([&] {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    auto saved = files::parse_prompt_drafts(vt::read_text(file));
    return saved && saved->size() == 1 && (*saved)[0].images.size() == 1 && (*saved)[0].images[0] == photo;
  })) << "the drafts file never held the photo";
}

}  // namespace
}  // namespace vessarin::app::testing
