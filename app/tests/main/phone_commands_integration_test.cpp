// A paired phone's commands reaching the agent panel through a real phone
// hub: frames recorded by dispatch_client_frame, taken by the window's inbox
// in the panel's order and applied to the shown chat, the project's drafts
// (over real files) and the model choice files; GetDraft answered on the
// event channel; phone prompts made the shown chat's pending prompt, skill
// commands wrapped with their skill.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/agent_panel_pass.hpp"
#include "agent_panel/parts/agent_side_panel.hpp"
#include "composer/composer_actions.hpp"
#include "agent_panel/phone/panel_phone_link_host.hpp"
#include "phone_link/phone_commands.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "files/prompt_drafts.hpp"
#include "main/phone_inbox_link.hpp"
#include "platform/desktop_image.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

namespace stdfs = std::filesystem;
namespace ap = agent_panel;
namespace mod = remote::mod;
namespace client = remote::client;
using settings::ActiveProvider;
using agent::ReasoningEffort;

// Binary mode keeps line ends as they are, so whole files can be compared byte for byte. A file
// that cannot be opened gives an empty string, so a later search or comparison fails in the test
// instead of stopping it.
std::string file_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folders come first because an ofstream creates a file but no directories. An existing
// file is replaced, which the drafts test uses to alter a saved file behind the panel's back.
void write_file(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A JPEG data URL of a w × h picture with a pattern (noise makes it large).
std::string jpeg_url(std::uint32_t w, std::uint32_t h) {
  // Each byte is 200, so the picture is one flat colour. Callers that need several different
  // pictures vary the width or height.
  platform::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  auto url = platform::encode_screenshot_jpeg(img, std::max(w, h), 80);
  // A failed encode becomes an empty string. A caller that depends on the picture checks its
  // prefix first, as the GetDraft limits test does.
  return url ? *url : std::string();
}

// With noise the PNG can hardly be compressed, so the size of the URL follows from that of the
// picture: 820 x 820 x 3 colour bytes are 2,017,200, and base64 makes about 2.69 million
// characters of them. Without noise the picture is plain white and small.
std::string png_url(std::uint32_t w, std::uint32_t h, bool noise) {
  platform::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  // The fixed seed gives the same picture on each run, so size checks do not vary.
  std::uint32_t seed = 12345;
  if (noise) {
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // The top byte is used because the low bits of such a generator repeat after a short period.
      // Each fourth byte is alpha and stays 255, so the picture is opaque.
      if (i % 4 != 3) img.pixels[i] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  std::string png;
  // EXPECT, not ASSERT: a gtest ASSERT returns without a value and does not compile in a function
  // that returns a string.
  EXPECT_TRUE(platform::encode_png(img, png));
  return "data:image/png;base64," + encoding::base64_encode(png);
}

// A PNG whose header claims `w` × `h` pixels, without any pixel data.
std::string claimed_png_url(std::uint32_t w, std::uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n", 8);
  // PNG stores its integers with the most significant byte first: 10000 is 0x2710 and is written
  // as 00 00 27 10.
  const auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xff));
  };
  // The length of the header's data: two 4-byte sizes and the 5 bytes after them make 13. The name
  // "IHDR" and the checksum are not counted.
  be32(13);
  b += "IHDR";
  be32(w);
  be32(h);
  // The explicit length is needed because the literal holds zero bytes; without it the string
  // would end after the second byte.
  b += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);
  return "data:image/png;base64," + encoding::base64_encode(b);
}

// The phone, the hub, the window's inbox over them and a panel with a
// project whose chat list has two more chats.
struct PhoneRig {
  // Members are built in this order and destroyed in reverse, so the order matters: the panel
  // needs ctx, the inbox needs hub and events, and the phone's subscription needs events. The
  // directory comes first so that it outlives everything that may still use its files.
  vessarin::testing::TempDir dir{"phone-commands"};
  ui::Context ctx;
  ap::AgentPanel panel = ap::AgentPanel::create(ctx);
  std::shared_ptr<mod::PhoneHub> hub = std::make_shared<mod::PhoneHub>();
  std::shared_ptr<remote::EventChannel> events = std::make_shared<remote::EventChannel>();
  std::shared_ptr<ap::PhoneInbox> inbox = hub_phone_inbox(hub, events);
  // Subscribed while the rig is built, before a test can send a frame, so replies to its frames
  // find a subscriber.
  remote::EventSubscription phone = events->subscribe({});

  stdfs::path ws() const { return dir.path() / "ws"; }
  stdfs::path config() const { return dir.path() / "config"; }

  PhoneRig() {
    stdfs::create_directories(ws() / ".vessarin");
    stdfs::create_directories(config());
    panel.shown().folder = ws();
    panel.phone.folders = settings::UserFolders{config(), dir.path() / "data"};
    // What step 2 of the pass copies from the settings.
    panel.services.agent_model_setting = "grok-4";
    // The shown chat is number 1 and is not in the channels list, which holds only the others, 2
    // and 3. The foreground flag must be set, as a chat in the background does not answer
    // GetDraft.
    panel.visible().channel_id = 1;
    panel.visible().foreground_flag->store(true);
    for (std::uint64_t id : {2u, 3u}) {
      ap::ChatChannel c;
      c.channel_id = id;
      panel.shown().channels.push_back(std::move(c));
    }
  }
  // The frame only waits in the hub after this; nothing reaches the panel until a step or a pass
  // takes it. Several sends before one step therefore arrive together, which the tests of order
  // and of "the last one wins" rely on.
  void send(remote::ClientFrame frame) { (void)mod::dispatch_client_frame(*hub, std::move(frame)); }
  // What step 5 does in the pass.
  // Draft operations wait for the drafts' read on the pool and are written
  // after the pause: the step waits for both, so the file holds them.
  void step(std::optional<stdfs::path> workspace) {
    ap::PanelPhoneLinkHost(panel, inbox, workspace, {}).take_frames();
    // The condition does work as well as testing: each try applies the held draft operations again
    // and moves finished draft sends into the queue. It holds once both lists are empty, so a test
    // can look at queue and drafts straight after the step.
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      if (!panel.phone.held_draft_ops.empty()) {
        ap::apply_phone_draft_ops(panel.services, panel.phone, panel.shown(), {}, workspace);
      }
      // A draft run from the phone joins the queue once its documents were read.
      (void)ap::take_draft_sends(panel.visible());
      return panel.phone.held_draft_ops.empty() && panel.visible().prompts.pending_draft_sends.empty();
    }));
    // Writes the drafts now instead of after the usual pause. Without a project there is no file
    // to write, so the flush is left out.
    if (workspace) ap::flush_prompt_drafts(panel.shown(), *workspace);
  }
  void step() { step(ws()); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : panel.visible().prompts.operator_queue) out.push_back(e.display);
    return out;
  }
  // The Draft events the phone received (after every reply job ended).
  std::vector<Json> drafts_received() {
    // Replies are made by jobs, so the channel is read only once the job count is back at zero.
    // Reading earlier could miss a reply and leave it for the next call.
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return panel.phone.draft_jobs->load() == 0; }))
        << "a draft reply job never ended";
    std::vector<Json> out;
    // Empties the channel without blocking and stops at the first result that is not a text. Each
    // call thus returns only what came since the one before, and events of other types are dropped
    // on the way.
    for (;;) {
      remote::ChannelReceive r = phone.try_receive();
      const auto* t = std::get_if<remote::ChannelText>(&r);
      if (!t) break;
      auto j = json::parse(*t->text);
      if (!j) continue;
      const Json* data = json::find_member(*j, "data");
      if (!data || json::string_or(*data, "type") != "Draft") continue;
      const Json* fields = json::find_member(*data, "data");
      // The event's own fields lie one level deeper, under a second "data". If that is absent, the
      // outer object is returned instead.
      out.push_back(fields ? *fields : *data);
    }
    return out;
  }
};

TEST(PhoneCommands, ModeTakesTheLastOfTheFrameAndIgnoresUnknownWords) {
  PhoneRig rig;
  // Both frames are taken in one step and the later one decides. "  Full-Access " also shows that
  // blanks around the word and its case do not matter.
  rig.send(client::SetMode{"plan"});
  rig.send(client::SetMode{"  Full-Access "});
  rig.step();
  EXPECT_EQ(rig.panel.services.agent_mode, settings::PermissionMode::Bypass);
  struct Row {
    const char* text;
    std::optional<settings::PermissionMode> mode;
  };
  for (const Row& r : std::vector<Row>{{"plan", settings::PermissionMode::Plan},
                                       {"ACCEPT EDITS", settings::PermissionMode::AcceptEdits},
                                       {"auto", settings::PermissionMode::AcceptEdits},
                                       {"yolo", settings::PermissionMode::Bypass},
                                       {"bypass permissions", std::nullopt},
                                       {"", std::nullopt}}) {
    EXPECT_EQ(ap::phone_mode_from_text(r.text), r.mode) << r.text;
  }
  // An unknown word leaves the mode as it was; it does not fall back to a default.
  rig.send(client::SetMode{"sideways"});
  rig.step();
  EXPECT_EQ(rig.panel.services.agent_mode, settings::PermissionMode::Bypass);
}

// The same word can mean different things by route: "xhigh" becomes Auto on Grok, while Codex has
// XHigh. On Codex a text that is not recognised, even one of a megabyte, ends as Medium, and
// Copilot gives Auto even for "high".
TEST(PhoneCommands, EffortFollowsTheRouteAndIsWrittenToItsFile) {
  struct Row {
    ActiveProvider route;
    std::string text;
    ReasoningEffort want;
  };
  const std::vector<Row> rows{
      {ActiveProvider::Grok, "xhigh", ReasoningEffort::Auto},
      {ActiveProvider::Grok, "Light", ReasoningEffort::Low},
      {ActiveProvider::Codex, "ultra", ReasoningEffort::Ultra},
      {ActiveProvider::Codex, "auto", ReasoningEffort::Medium},
      {ActiveProvider::Codex, "not an effort", ReasoningEffort::Medium},
      {ActiveProvider::Codex, " Extra High ", ReasoningEffort::XHigh},
      {ActiveProvider::Codex, "extra_high", ReasoningEffort::XHigh},
      {ActiveProvider::Copilot, "high", ReasoningEffort::Auto},
      {ActiveProvider::Codex, std::string(1 << 20, 'x'), ReasoningEffort::Medium},
  };
  for (const Row& r : rows) {
    // A new rig for each row, so that neither the effort nor the file of one row can make the next
    // one pass.
    PhoneRig rig;
    rig.panel.services.provider_family = r.route;
    // A made-up signature that must be gone after the step. With it cleared, the effort no longer
    // counts as already sent to the phone.
    rig.panel.phone.effort_signature = "sent";
    rig.send(client::SetReasoningEffort{r.text});
    rig.step();
    EXPECT_EQ(rig.panel.services.reasoning_effort, r.want) << r.text.substr(0, 20);
    // Position 0 means the file begins with the effort's name. A missing file would read as empty
    // and give npos, so this also proves that the file was written.
    EXPECT_EQ(file_text(rig.config() / "reasoning-effort.txt").find(agent::reasoning_effort_name(r.want)), 0u);
    EXPECT_FALSE(rig.panel.phone.effort_signature);
  }
}

TEST(PhoneCommands, ModelKeysPickRoutesOrAccountsAndRefuseControlCharacters) {
  PhoneRig rig;
  rig.panel.phone.effort_signature = "sent";
  rig.send(client::SetModel{"codex", "gpt-5.6-terra-mini"});
  rig.step();
  EXPECT_EQ(rig.panel.services.provider_family, ActiveProvider::Codex);
  EXPECT_EQ(rig.panel.services.codex_model, "gpt-5.6-terra-mini");
  EXPECT_NE(file_text(rig.config() / "codex-model.txt").find("gpt-5.6-terra-mini"), std::string::npos);
  EXPECT_NE(file_text(rig.config() / "active-provider.txt").find("codex"), std::string::npos);
  EXPECT_EQ(rig.panel.services.model_label, "gpt-5.6-terra-mini");
  EXPECT_FALSE(rig.panel.phone.effort_signature);

  // "Grok" is not the route key: it names an account.
  rig.send(client::SetModel{"Grok", "grok-4-fast"});
  rig.step();
  ASSERT_TRUE(rig.panel.services.selected_account);
  EXPECT_EQ(rig.panel.services.selected_account->account_id, "Grok");
  EXPECT_EQ(rig.panel.services.selected_account->model_id, "grok-4-fast");
  EXPECT_EQ(rig.panel.services.provider_family, ActiveProvider::Codex);
  EXPECT_TRUE(stdfs::exists(rig.config() / "selected-account.txt"));
  // The account's model wins over the setting passed as second argument. The provider family stays
  // Codex meanwhile, so the family alone does not tell which model runs.
  EXPECT_EQ(ap::effective_model_id(rig.panel.services, "grok-4"), "grok-4-fast");

  // A line break in the model would corrupt the one-value file: ignored.
  const std::string before = file_text(rig.config() / "selected-account.txt");
  rig.send(client::SetModel{"acct-1", "evil\nsecond line"});
  rig.step();
  EXPECT_EQ(rig.panel.services.selected_account->account_id, "Grok");
  EXPECT_EQ(file_text(rig.config() / "selected-account.txt"), before);

  // A route key drops the account and its file; the Grok key's model
  // becomes the Grok model setting, so the label and the model the mirror
  // sends in this frame are the pick.
  rig.panel.phone.effort_signature = "sent";
  rig.send(client::SetModel{"grok", "grok-4-fast"});
  rig.step();
  EXPECT_EQ(rig.panel.services.provider_family, ActiveProvider::Grok);
  EXPECT_FALSE(rig.panel.services.selected_account);
  EXPECT_FALSE(stdfs::exists(rig.config() / "selected-account.txt"));
  EXPECT_NE(file_text(rig.config() / "active-provider.txt").find("grok"), std::string::npos);
  EXPECT_FALSE(rig.panel.phone.effort_signature);
  EXPECT_EQ(rig.panel.services.agent_model_setting, "grok-4-fast");
  EXPECT_EQ(rig.panel.services.model_label, "grok-4-fast");
  EXPECT_EQ(ap::effective_model_id(rig.panel.services, rig.panel.services.agent_model_setting), "grok-4-fast");
  // The agent side saves the setting after the pass.
  settings::Settings saved;
  ap::store_run_choices(rig.panel.services, saved);
  EXPECT_EQ(saved.agent_model, "grok-4-fast");
  // A Grok model with a line break, or with a control character deep in a
  // megabyte of text, leaves the setting as it was.
  for (const std::string& bad : {std::string("grok-4\nsecond line"), std::string(1 << 20, 'g') + "\x01"}) {
    rig.send(client::SetModel{"grok", bad});
    rig.step();
    EXPECT_EQ(rig.panel.services.agent_model_setting, "grok-4-fast");
    EXPECT_EQ(rig.panel.services.model_label, "grok-4-fast");
  }
  rig.send(client::SetModel{"copilot", "gpt-5.4"});
  rig.step();
  EXPECT_EQ(rig.panel.services.provider_family, ActiveProvider::Copilot);
  EXPECT_EQ(ap::effective_model_id(rig.panel.services, "grok-4"), "gpt-5.4");
}

TEST(PhoneCommands, SwitchSessionExchangesInPlaceAndIgnoresItsOwnAndUnknownIds) {
  PhoneRig rig;
  // channels[1] is chat 3, the one switched to below. Its unread count must drop to 0 once it is
  // shown.
  rig.panel.shown().channels[1].unread = 7;
  // 1 is the chat already shown and UINT64_MAX belongs to no chat. Neither may raise
  // chat_switched.
  for (std::uint64_t id : {std::uint64_t{1}, UINT64_MAX}) {
    rig.send(client::SwitchSession{id});
    rig.step();
    EXPECT_EQ(rig.panel.visible().channel_id, 1u);
    EXPECT_FALSE(rig.panel.phone.chat_switched);
  }
  rig.send(client::SwitchSession{3});
  rig.step();
  EXPECT_EQ(rig.panel.visible().channel_id, 3u);
  EXPECT_EQ(rig.panel.visible().unread, 0u);
  EXPECT_TRUE(rig.panel.visible().foreground_flag->load());
  // The shown chat takes the place of the chosen one: the list was 2, 3 with 1 shown, and is now
  // 2, 1 with 3 shown. The other chats keep their positions.
  ASSERT_EQ(rig.panel.shown().channels.size(), 2u);
  EXPECT_EQ(rig.panel.shown().channels[0].channel_id, 2u);
  EXPECT_EQ(rig.panel.shown().channels[1].channel_id, 1u);
  EXPECT_FALSE(rig.panel.shown().channels[1].foreground_flag->load());
  EXPECT_TRUE(rig.panel.phone.chat_switched);
}

TEST(PhoneCommands, FocusQueueDequeueAndPause) {
  PhoneRig rig;
  const std::string img = png_url(2, 2, false);
  rig.send(client::FocusMission{" m-7 "});
  rig.send(client::QueuePrompt{"  first  ", {}});
  rig.send(client::QueuePrompt{"", {img}});
  rig.send(client::QueuePrompt{"", {img, img, img}});
  // Blank text without an image queues nothing, so four prompts give three entries. With images,
  // empty text is accepted and the label counts them instead.
  rig.send(client::QueuePrompt{"   ", {}});
  rig.send(client::SetQueuePaused{true});
  rig.step();
  ASSERT_TRUE(rig.panel.focus);
  EXPECT_EQ(rig.panel.focus->kind, review_queue::PanelFocus::Kind::Mission);
  EXPECT_EQ(rig.panel.focus->id, "m-7");
  // The extra parentheses keep the macro from taking the commas of the braced list as separators
  // between its own arguments.
  EXPECT_EQ(rig.labels(), (std::vector<std::string>{"first", "Image attachment", "3 image attachments"}));
  EXPECT_TRUE(rig.panel.visible().prompts.queue_paused);
  const auto& q = rig.panel.visible().prompts.operator_queue;
  EXPECT_LT(q[0].sequence_id, q[1].sequence_id);
  EXPECT_EQ(q[2].image_data_urls.size(), 3u);
  // q refers to the live queue, so the id is read here, while the entry is still at index 1. The
  // unknown id 999999 after it must remove nothing.
  rig.send(client::Dequeue{q[1].sequence_id});
  rig.send(client::Dequeue{999999});
  rig.send(client::FocusCampaign{"c-1"});
  rig.send(client::SetQueuePaused{false});
  rig.step();
  EXPECT_EQ(rig.labels(), (std::vector<std::string>{"first", "3 image attachments"}));
  EXPECT_FALSE(rig.panel.visible().prompts.queue_paused);
  EXPECT_EQ(rig.panel.focus->kind, review_queue::PanelFocus::Kind::Campaign);
}

TEST(PhoneCommands, DraftsAreReadFirstChangedInOrderAndSavedOnce) {
  PhoneRig rig;
  std::vector<files::PromptDraft> drafts(3);
  for (std::uint64_t i = 0; i < 3; ++i) {
    drafts[i].id = i + 1;
    drafts[i].text = "draft " + std::to_string(i + 1);
  }
  // A staged document for draft 2 and a folder for draft 3.
  drafts[1].documents.push_back({"notes.txt", "notes.txt", "external", "2/notes.txt"});
  write_file(files::draft_staging_dir(rig.ws(), 2) / "notes.txt", "staged line one\nline two");
  write_file(files::draft_staging_dir(rig.ws(), 3) / "x.txt", "x");
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), drafts));
  // The first operations wait for the drafts' read: what is on disk then.
  rig.panel.shown().prompt_drafts.clear();
  const std::string original = file_text(files::prompt_drafts_path(rig.ws()));

  // Moves at both ends change nothing and leave the file as it was.
  write_file(files::prompt_drafts_path(rig.ws()), original + "\n");
  // true moves a draft towards the front and false towards the end. Draft 1 is already first and
  // draft 3 last, so both moves have nowhere to go, and the edit names an id that does not exist.
  rig.send(client::DraftMove{1, true});
  rig.send(client::DraftMove{3, false});
  rig.send(client::DraftEdit{42, "none", {}});
  rig.step();
  EXPECT_EQ(file_text(files::prompt_drafts_path(rig.ws())), original + "\n");
  EXPECT_EQ(rig.panel.shown().prompt_drafts.size(), 3u);

  // Drafts 1, 2 and 3 lose 3 by removal and 2 by running; "new one" is added and draft 1 moved
  // towards the end, which leaves "new one", "draft 1".
  rig.send(client::DraftRemove{3});
  rig.send(client::DraftRun{2});
  rig.send(client::DraftAdd{"  new one ", {}});
  rig.send(client::DraftMove{1, false});
  rig.step();
  EXPECT_FALSE(stdfs::exists(files::draft_staging_dir(rig.ws(), 3)));
  // The staged files of a draft go away when it is run, too. The queue entry must therefore hold
  // the text of the document itself, which the checks on its documents below confirm.
  EXPECT_FALSE(stdfs::exists(files::draft_staging_dir(rig.ws(), 2)));
  auto saved = files::parse_prompt_drafts(file_text(files::prompt_drafts_path(rig.ws())));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[0].text, "new one");
  EXPECT_EQ((*saved)[1].text, "draft 1");
  // The new draft gets 4, not one of the ids that were removed before it in the same step.
  EXPECT_EQ((*saved)[0].id, 4u);
  ASSERT_EQ(rig.labels(), std::vector<std::string>{"draft 2"});
  const auto& entry = rig.panel.visible().prompts.operator_queue.front();
  ASSERT_EQ(entry.documents.size(), 1u);
  ASSERT_TRUE(entry.documents[0].text);
  EXPECT_EQ(*entry.documents[0].text, "staged line one\nline two");
  // Counts the last line although no line break ends it: one break, two lines.
  EXPECT_EQ(entry.documents[0].line_count, 2u);
  // The documents of a draft run from the phone go straight to the queue entry and leave what the
  // operator has attached in the composer alone.
  EXPECT_TRUE(rig.panel.visible().prompts.composer_documents.empty());
}

TEST(PhoneCommands, DraftRunLabelsAndBlankDraftsStay) {
  EXPECT_EQ(ap::draft_run_label("", 2), "2 image attachment(s)");
  EXPECT_EQ(ap::draft_run_label("", 0), "Draft prompt");
  EXPECT_EQ(ap::draft_run_label("go", 3), "go");
  PhoneRig rig;
  files::PromptDraft blank;
  blank.id = 5;
  // Only white space and no image: there is nothing to send, so the run is ignored and the draft
  // stays in the list.
  blank.text = " \n\t ";
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), {blank}));
  rig.send(client::DraftRun{5});
  rig.step();
  EXPECT_TRUE(rig.labels().empty());
  EXPECT_EQ(rig.panel.shown().prompt_drafts.size(), 1u);
  // Without a project a draft runs without documents.
  rig.panel.shown().prompt_drafts[0].text = "";
  rig.panel.shown().prompt_drafts[0].images = {png_url(2, 2, false)};
  rig.send(client::DraftRun{5});
  rig.step(std::nullopt);
  EXPECT_EQ(rig.labels(), std::vector<std::string>{"1 image attachment(s)"});
}

TEST(PhoneCommands, ATenMegabyteEditImageIsKeptAndSaved) {
  PhoneRig rig;
  files::PromptDraft d;
  d.id = 9;
  d.text = "before";
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), {d}));
  // 10 MiB is 10,485,760 characters, plus 22 for the prefix. The check below compares sizes, so a
  // failure does not print the whole image.
  const std::string big = "data:image/png;base64," + std::string(10u * 1024 * 1024, 'A');
  rig.send(client::DraftEdit{9, "after", {big}});
  rig.step();
  auto saved = files::parse_prompt_drafts(file_text(files::prompt_drafts_path(rig.ws())));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].text, "after");
  ASSERT_EQ((*saved)[0].images.size(), 1u);
  EXPECT_EQ((*saved)[0].images[0].size(), big.size());
}

// The edit of a phone that holds only some of a draft's images, or shrunk
// copies of them: the stored ones stay as they are but those it removed.
TEST(PhoneCommands, AnEditWithRemovedPositionsKeepsTheStoredImagesByteForByte) {
  PhoneRig rig;
  const std::string png = png_url(820, 820, true);
  ASSERT_GT(png.size(), 2'000'000u);
  std::vector<std::string> stored{png};
  // Widths 16 to 20 make each JPEG different, so a swapped or doubled image would show in the
  // comparison.
  for (std::uint32_t i = 0; i < 5; ++i) stored.push_back(jpeg_url(16 + i, 16));
  files::PromptDraft d;
  d.id = 9;
  d.text = "before";
  d.images = stored;
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), {d}));
  // Reads the draft back from the file, not from the window's list, so the checks cover the save
  // as well. If the file cannot be parsed or is empty, it reports a failure and returns an empty
  // draft that callers can still read.
  const auto on_disk = [&] {
    auto saved = files::parse_prompt_drafts(file_text(files::prompt_drafts_path(rig.ws())));
    EXPECT_TRUE(saved && saved->size() == 1u);
    return saved && !saved->empty() ? (*saved)[0] : files::PromptDraft{};
  };
  const std::string fresh = jpeg_url(40, 30);
  using Positions = std::vector<std::uint64_t>;
  std::vector<std::string> without_second = stored;
  without_second.erase(without_second.begin() + 1);
  struct Row {
    const char* what;
    std::vector<std::string> images;
    std::optional<Positions> removed;
    std::vector<std::string> want;
  };
  const std::vector<Row> rows{
      {"nothing removed", {}, Positions{}, stored},
      {"the second removed", {}, Positions{1}, without_second},
      {"out of range and repeated positions", {}, Positions{7, UINT64_MAX, 0, 0}, {stored.begin() + 1, stored.end()}},
  };
  for (const Row& r : rows) {
    // Read once: each row starts again from the stored draft, in the file
    // and in the window's list.
    ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), {d}));
    rig.panel.shown().prompt_drafts = {d};
    rig.send(client::DraftEdit{9, r.what, r.images, r.removed});
    rig.step();
    const files::PromptDraft got = on_disk();
    EXPECT_EQ(got.text, r.what);
    ASSERT_EQ(got.images.size(), r.want.size()) << r.what;
    // Compared with == inside EXPECT_TRUE so that a failure prints only the row and index, not
    // megabytes of base64.
    for (std::size_t i = 0; i < r.want.size(); ++i) EXPECT_TRUE(got.images[i] == r.want[i]) << r.what << " " << i;
  }
  // A new image goes after the kept ones; an edit without positions
  // replaces them all, as it always did.
  rig.send(client::DraftEdit{9, "appended", {fresh}, Positions{0}});
  rig.step();
  std::vector<std::string> want{stored.begin() + 2, stored.end()};
  want.push_back(fresh);
  EXPECT_TRUE(on_disk().images == want);
  rig.send(client::DraftEdit{9, "replaced", {fresh}, std::nullopt});
  rig.step();
  EXPECT_EQ(on_disk().images, std::vector<std::string>{fresh});
  EXPECT_EQ(on_disk().text, "replaced");
  EXPECT_EQ(ap::kept_draft_images({"a", "b", "c"}, {2, 2, 5}), (std::vector<std::string>{"a", "b"}));
  // Positions 1 to 10,000 against three images: only 1 and 2 exist, so "a" is left. The list comes
  // from the phone and may be far longer than the images it refers to.
  std::vector<std::uint64_t> many(10'000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i + 1;
  EXPECT_EQ(ap::kept_draft_images({"a", "b", "c"}, many), std::vector<std::string>{"a"});
}

TEST(PhoneCommands, GetDraftNamesTheStoredPositionOfEachImageSent) {
  PhoneRig rig;
  files::PromptDraft d;
  d.id = 3;
  // The blank string at position 0 is not sent, so the two images that are carry the positions 1
  // and 2, not 0 and 1. The phone can then name the right stored image when it removes one. The
  // image left out also sets truncated.
  d.images = {"  ", png_url(2, 2, false), jpeg_url(16, 16)};
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), {d}));
  rig.send(client::GetDraft{3});
  rig.step();
  const std::vector<Json> got = rig.drafts_received();
  ASSERT_EQ(got.size(), 1u);
  const Json* images = json::find_member(got[0], "images");
  ASSERT_TRUE(images && images->is_array());
  EXPECT_EQ(images->size(), 2u);
  const Json* positions = json::find_member(got[0], "image_positions");
  ASSERT_TRUE(positions);
  EXPECT_EQ(*positions, Json::array({1, 2}));
  EXPECT_TRUE(json::bool_or(got[0], "truncated", false));
  // An unknown draft: no images, no positions.
  rig.send(client::GetDraft{4});
  rig.step();
  const std::vector<Json> none = rig.drafts_received();
  ASSERT_EQ(none.size(), 1u);
  // An unknown id is still answered, with an empty list, so the phone is not left waiting for a
  // reply.
  EXPECT_EQ(*json::find_member(none[0], "image_positions"), Json::array());
}

TEST(PhoneCommands, GetDraftSendsFourImagesWithinTheLimits) {
  PhoneRig rig;
  const std::string small = jpeg_url(16, 16);
  ASSERT_TRUE(small.starts_with("data:image/jpeg"));
  std::vector<files::PromptDraft> drafts(4);
  drafts[0].id = 1;
  drafts[0].text = "six";
  drafts[0].images.assign(6, small);
  drafts[1].id = 2;
  // 1500 x 1000 x 3 colour bytes of noise are 4.5 million, about 6 million characters in base64.
  drafts[1].images = {png_url(1500, 1000, true)};
  drafts[2].id = 3;
  // A few bytes that stand for 100 million pixels, then one that is no
  // picture and one without a comma: each left out.
  drafts[2].images = {claimed_png_url(10000, 10000), "data:image/png;base64,AAAA", "nonsense", small};
  drafts[3].id = 4;
  drafts[3].images = {"data:image/png;base64," + std::string(10u * 1024 * 1024, 'A')};
  ASSERT_TRUE(files::save_prompt_drafts(rig.ws(), drafts));

  struct Row {
    std::uint64_t id;
    std::size_t images;
    bool truncated;
  };
  // Draft 1 has six images and sends four; draft 3 sends the one usable image of four; draft 4
  // sends none. All three are marked truncated. The unknown id 77 is not, because nothing was left
  // out.
  for (const Row& r : std::vector<Row>{{1, 4, true}, {3, 1, true}, {4, 0, true}, {77, 0, false}}) {
    rig.send(client::GetDraft{r.id});
    rig.step();
    const std::vector<Json> got = rig.drafts_received();
    ASSERT_EQ(got.size(), 1u) << r.id;
    EXPECT_EQ(json::count_if(got[0], "id"), r.id);
    const Json* images = json::find_member(got[0], "images");
    ASSERT_TRUE(images && images->is_array());
    EXPECT_EQ(images->size(), r.images) << r.id;
    EXPECT_EQ(json::bool_or(got[0], "truncated", false), r.truncated) << r.id;
    EXPECT_EQ(json::string_or(got[0], "text"), r.id == 1 ? "six" : "") << r.id;
  }
  // The large PNG comes back as a JPEG below the limit, or not at all.
  rig.send(client::GetDraft{2});
  rig.step();
  const std::vector<Json> got = rig.drafts_received();
  ASSERT_EQ(got.size(), 1u);
  for (const Json& i : *json::find_member(got[0], "images")) {
    EXPECT_TRUE(i.get<std::string>().starts_with("data:image/jpeg"));
    EXPECT_LT(i.get<std::string>().size(), ap::kDraftImageLimit);
  }
  // A chat in the background is not asked.
  rig.panel.visible().foreground_flag->store(false);
  rig.send(client::GetDraft{1});
  rig.step();
  EXPECT_TRUE(rig.drafts_received().empty());
}

TEST(PhonePrompts, SkillSlugs) {
  // Letters become lower case, other characters become a dash each, and dashes at the ends are
  // cut. Dashes are not merged, so two blanks give two. In "--Déjà vu--" é and à count as one
  // character each, though they take two bytes in UTF-8, which gives "d-j--vu".
  EXPECT_EQ(ap::skill_slug("Code Review!"), "code-review");
  EXPECT_EQ(ap::skill_slug("Two  Blanks"), "two--blanks");
  EXPECT_EQ(ap::skill_slug("--Déjà vu--"), "d-j--vu");
  EXPECT_EQ(ap::skill_slug("???"), "");
}

TEST(PhonePrompts, SkillCommandsTextsAndTheOneKickoffAFrame) {
  PhoneRig rig;
  // The folder is called "review", but the command is "/code-review": it comes from the name in
  // the file's head. The head itself is not part of the body that is sent.
  write_file(rig.ws() / ".vessarin/skills/review/SKILL.md",
             "---\nname: Code Review!\ndescription: reviews\n---\n# Code Review!\n\nRead every diff.\n");
  write_file(rig.ws() / ".vessarin/skills/two/SKILL.md", "---\nname: Two  Blanks\n---\n# Two  Blanks\n\nBody two.\n");
  auto m = ap::match_skill_command(rig.ws(), "/code-review");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->arguments, "");
  EXPECT_EQ(m->body, "# Code Review!\n\nRead every diff.");
  EXPECT_TRUE(ap::match_skill_command(rig.ws(), "/two--blanks  do it "));
  EXPECT_EQ(ap::match_skill_command(rig.ws(), "/two--blanks  do it ")->arguments, "do it");
  EXPECT_FALSE(ap::match_skill_command(rig.ws(), "/two-blanks"));
  // A text of more than one line is never a skill command, even if its first line would match. It
  // goes out as plain text, as the second prompt below shows.
  EXPECT_FALSE(ap::match_skill_command(rig.ws(), "/code-review now\nand more"));
  EXPECT_FALSE(ap::match_skill_command(rig.ws(), "/"));

  rig.send(client::Prompt{"/CODE-REVIEW", {"data:image/png;base64,AA"}});
  rig.send(client::Prompt{"/code-review now\nsecond line", {}});
  ap::PanelPhoneLinkHost(rig.panel, rig.inbox, rig.ws(), {}).take_frames();
  ASSERT_EQ(rig.panel.phone.prompts.size(), 2u);
  // The skill is looked up by a job: the prompt waits first in the queue
  // until a later step takes the answer.
  EXPECT_FALSE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  EXPECT_EQ(rig.panel.phone.prompts.size(), 2u);
  EXPECT_FALSE(rig.panel.visible().prompts.pending_kickoff);
  // Repeats the call until the lookup is done. It stops at the first true, and one call starts one
  // prompt, so the second is still waiting afterwards.
  ASSERT_TRUE(vessarin::testing::wait_until(
      [&] { return ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()); }));
  EXPECT_EQ(rig.panel.phone.prompts.size(), 1u);
  // A reference to the optional itself, so the checks at the end of the test read the second
  // prompt through it after the reset.
  const auto& k = rig.panel.visible().prompts.pending_kickoff;
  ASSERT_TRUE(k);
  EXPECT_EQ(k->display, "Phone: /Code Review!");
  // The command had no arguments, so nothing follows "Request:". The skill's text comes first and
  // the request after the rule.
  EXPECT_EQ(k->prompt,
            "You are applying the \"Code Review!\" skill. Follow its instructions for this request.\n\n"
            "# Code Review!\n\nRead every diff.\n\n---\n\nRequest:\n");
  EXPECT_EQ(rig.panel.visible().prompts.pending_images, std::vector<std::string>{"data:image/png;base64,AA"});
  // The chat has a pending prompt: the next waits.
  EXPECT_FALSE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  // Stands for the chat having taken its pending prompt. The next one has two lines, so it needs
  // no skill lookup and starts at the first call.
  rig.panel.visible().prompts.pending_kickoff.reset();
  ASSERT_TRUE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  EXPECT_EQ(k->display, "Phone: /code-review now\nsecond line");
  EXPECT_EQ(k->prompt, "/code-review now\nsecond line");
}

TEST(PhonePrompts, AThousandPromptsGiveOneKickoffAndADispatchHoldsThem) {
  PhoneRig rig;
  for (int i = 0; i < 1000; ++i) rig.send(client::Prompt{"p" + std::to_string(i), {}});
  ap::PanelPhoneLinkHost(rig.panel, rig.inbox, rig.ws(), {}).take_frames();
  // An open dispatch confirmation and a running turn each hold the prompts back. A refused call
  // must drop none of them, hence the count of 1000 after it.
  rig.panel.visible().pending_dispatch_confirmation.emplace();
  EXPECT_FALSE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  EXPECT_EQ(rig.panel.phone.prompts.size(), 1000u);
  rig.panel.visible().pending_dispatch_confirmation.reset();
  rig.panel.visible().run.running = true;
  EXPECT_FALSE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  rig.panel.visible().run.running = false;
  // One call takes one prompt from the front: p0 starts and 999 stay, however many came in the
  // same frame.
  EXPECT_TRUE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), rig.ws()));
  EXPECT_EQ(rig.panel.visible().prompts.pending_kickoff->display, "Phone: p0");
  EXPECT_EQ(rig.panel.phone.prompts.size(), 999u);
  // Without a project the text goes as it is.
  rig.panel.visible().prompts.pending_kickoff.reset();
  EXPECT_TRUE(ap::start_phone_prompt(rig.panel.services, rig.panel.phone, rig.panel.shown(), std::nullopt));
  EXPECT_EQ(rig.panel.visible().prompts.pending_kickoff->prompt, "p1");
}

// The pending prompt a wake-up left shows as a note, and the chat is no
// longer parked on its background job.
TEST(PhonePrompts, AWakeUpPromptIsANoteAndUnparksTheChat) {
  PhoneRig rig;
  ap::ChatChannel& chat = rig.panel.visible();
  // The first string is what the agent gets and also the text of the note looked for below; "wake"
  // must not appear in its place.
  chat.prompts.pending_kickoff = ap::PendingKickoff{"[background job 1 finished, exit 0, after 2s] $ make", "wake"};
  chat.prompts.wakeup_pending = true;
  chat.prompts.parked_on_background = true;
  ap::PanelComposerHost host(rig.panel);
  ASSERT_TRUE(ap::start_pending_prompt(host, rig.ctx, rig.ws()));
  ASSERT_FALSE(chat.transcript.entries.empty());
  bool noted = false;
  for (const auto& e : chat.transcript.entries) {
    if (e.text == "[background job 1 finished, exit 0, after 2s] $ make") {
      noted = true;
      EXPECT_EQ(e.role, sessions::EntryRole::Note);
    }
  }
  EXPECT_TRUE(noted);
  EXPECT_FALSE(chat.prompts.parked_on_background);
  EXPECT_FALSE(chat.prompts.wakeup_pending);
}

// The whole pass with the window's inputs: a queued prompt waits (the
// queue is paused) and holds the phone's prompt back with a deferral; once
// the phone takes it off the queue, the prompt becomes the chat's user turn
// "Phone: …" in the next frame.
TEST(PhonePrompts, ThePassTakesCommandsAndStartsThePhonePrompt) {
  PhoneRig rig;
  HeadlessUi h(400, 600, vessarin_fonts());
  // A second panel on the drawn context. The rig lends only its hub, inbox and folders here;
  // rig.step() must not be called, as it would take the frames into the rig's own panel.
  ap::AgentPanel panel = ap::AgentPanel::create(h.ctx());
  panel.phone.folders = settings::UserFolders{rig.config(), rig.dir.path() / "data"};
  // Sent before the queued prompt, so the queue is already paused when the entry arrives and the
  // entry stays there to hold the phone's prompt back.
  rig.send(client::SetQueuePaused{true});
  rig.send(client::QueuePrompt{"later", {}});
  rig.send(client::Prompt{"hello from the phone", {}});
  ap::AgentPanel::PassInputs in;
  in.workspace = rig.ws();
  in.agent_model = "grok-4";
  in.phone = rig.inbox;
  // One drawn frame with a panel pass in it. The pass takes the hub's frames itself, so the test
  // calls none of the single steps.
  const auto pass = [&] {
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 600));
      ImGui::Begin("agent_host", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)panel.ui(ctx, in);
      ImGui::End();
    });
  };
  const auto turned = [&] {
    for (const auto& e : panel.visible().transcript.entries) {
      if (e.text == "Phone: hello from the phone") return true;
    }
    return false;
  };
  pass();
  ASSERT_EQ(panel.visible().prompts.operator_queue.size(), 1u);
  EXPECT_EQ(panel.visible().prompts.operator_queue.front().display, "later");
  EXPECT_FALSE(turned());
  EXPECT_EQ(panel.phone.prompts.size(), 1u);
  ASSERT_FALSE(panel.services.deferred_notices.empty());
  EXPECT_TRUE(panel.services.deferred_notices.back().starts_with("phone prompt deferred: "));

  // With the queue empty nothing holds the prompt back, so this one pass removes the entry, starts
  // the prompt and adds the user turn. That is why no pending kickoff is left after it.
  rig.send(client::Dequeue{panel.visible().prompts.operator_queue.front().sequence_id});
  pass();
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
  EXPECT_TRUE(turned());
  EXPECT_FALSE(panel.visible().prompts.pending_kickoff);
  EXPECT_TRUE(panel.phone.prompts.empty());
  // Each frame sent was taken from the hub; one left behind would be applied again or late in a
  // later pass.
  EXPECT_EQ(rig.hub->frames()->size(), 0U);
}

}  // namespace
}  // namespace vessarin::app::testing
