// The codec's portraits: pictures fitted into 256 x 256 (the stored PNG read
// back with identify), bad files leaving the old portrait and saying nothing,
// the section's buttons in headless frames over a chooser that answers a
// path, a portrait's job held on the pool while frames go on, and "Clear
// portraits" emptying the wells without any file to delete.
#include "settings_pages/codec_portraits.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_image.hpp"
#include "settings_pages/general_page.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::app::settings_pages {
namespace {

using vessarin::testing::TempDir;

std::string run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  // A command that cannot be started gives the same empty text as one that prints nothing, so
  // callers compare with the output they expect.
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), pipe) != nullptr) out += buf.data();
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The closing newlines are gone, so the output of "wc -l" can be compared with "100" directly.
  return out;
}

// "<width>x<height>" of a picture file as identify reads it.
std::string identified(const stdfs::path& file) {
  // The path stands in single quotes for the shell, so it must not contain one itself.
  return run_command("identify -format '%wx%h' '" + file.string() + "' 2>/dev/null");
}

// A PNG of width x height in one colour.
std::string png_bytes(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba = {30, 90, 200, 255}) {
  platform::RgbaImage image;
  image.width = width;
  image.height = height;
  // The cast comes first so that the product is worked out in size_t and not in 32 bits.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The channels lie one after another, four bytes a pixel, so i % 4 picks the channel: byte 5 is
  // the green of the second pixel.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgba[i % 4];
  std::string out;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_TRUE(platform::encode_png(image, out).ok());
  return out;
}

// The CRC-32 that PNG puts at the end of each chunk, worked out bit by bit: it starts with all
// ones and is inverted at the end.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the highest byte first: 30000 is 0x7530 and becomes 00 00 75 30.
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A PNG signature and header claiming width x height, and nothing more.
std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string chunk = "IHDR";
  put_be32(chunk, width);
  put_be32(chunk, height);
  // The length is given because the literal holds zero bytes, and the string would otherwise end
  // at the first of them.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  // 13 is the size of the data alone: 4 for the width, 4 for the height and the 5 bytes above. The
  // chunk's name is not part of it, though the checksum covers both.
  put_be32(out, 13);
  out += chunk;
  put_be32(out, crc32_of(chunk));
  return out;
}

TEST(CodecPortraitSize, FitsInside256KeepingTheAspectRatio) {
  struct Case {
    int w, h, want_w, want_h;
  };
  // The longer side becomes 256, also for smaller pictures, and the other side is rounded: 4000 *
  // 256 / 6000 = 170.7 gives 171. For 1 x 1000 the width would round to 0 and is kept at 1.
  for (const Case c : {Case{1024, 512, 256, 128}, Case{100, 100, 256, 256}, Case{256, 256, 256, 256},
                       Case{512, 1024, 128, 256}, Case{6000, 4000, 256, 171}, Case{1, 1000, 1, 256},
                       Case{300, 20, 256, 17}}) {
    EXPECT_EQ(codec_portrait_size(c.w, c.h), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
  }
}

class StoredPortraitTest : public ::testing::Test {
 protected:
  stdfs::path picture(const std::string& name, const std::string& bytes) {
    const stdfs::path file = tmp_.path() / name;
    vessarin::testing::write_text(file, bytes);
    return file;
  }
  // The fixture does not create this folder, so storing the first portrait has to.
  stdfs::path dir() const { return tmp_.path() / "config" / "portraits"; }
  TempDir tmp_{"codec-portraits"};
};

TEST_F(StoredPortraitTest, APictureIsStoredAsAFittedPngInAFolderMadeForIt) {
  REQUIRE_PEER("identify");
  struct Case {
    std::uint32_t w, h;
    const char* stored;
  };
  for (const Case c : {Case{1024, 512, "256x128"}, Case{100, 100, "256x256"}, Case{256, 256, "256x256"}}) {
    // The name is the same in each round, so every portrait has to replace the one before it.
    const auto fitted = store_codec_portrait(picture("in.png", png_bytes(c.w, c.h)), dir(), "operator");
    ASSERT_TRUE(fitted.ok()) << fitted.error().message;
    EXPECT_EQ(identified(dir() / "operator.png"), c.stored) << c.w << "x" << c.h;
    // The picture handed back must have the size of the stored one, since the wells are filled
    // from memory and not from the file.
    EXPECT_EQ(std::to_string(fitted->width) + "x" + std::to_string(fitted->height), c.stored);
  }
  // The name picks the file; no temporary file is left beside it.
  ASSERT_TRUE(store_codec_portrait(picture("in.jpg.png", png_bytes(40, 80)), dir(), "agent").ok());
  // 40 x 80 is scaled by 256 / 80 = 3.2, which gives 128 x 256.
  EXPECT_EQ(identified(dir() / "agent.png"), "128x256");
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir())) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"agent.png", "operator.png"}));
}

TEST_F(StoredPortraitTest, ABadPictureFailsAndLeavesTheOldPortrait) {
  ASSERT_TRUE(store_codec_portrait(picture("good.png", png_bytes(64, 64)), dir(), "operator").ok());
  const std::string before = vessarin::testing::read_text(dir() / "operator.png");
  const stdfs::path fifo = tmp_.path() / "fifo.png";
  // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    stdfs::path file;
  };
  for (const Case& c : {Case{"not an image", picture("text.png", "this is not a picture at all")},
                        Case{"empty", picture("empty.png", "")},
                        Case{"30000 x 30000 header", picture("huge.png", png_header_claiming(30000, 30000))},
                        Case{"a folder", tmp_.path()}, Case{"missing", tmp_.path() / "gone.png"},
                        Case{"a FIFO (never waited on)", fifo}}) {
    EXPECT_FALSE(store_codec_portrait(c.file, dir(), "operator").ok()) << c.what;
    // Compares the bytes, not just the size, after each failure: a failed attempt must not touch
    // the stored file.
    EXPECT_EQ(vessarin::testing::read_text(dir() / "operator.png"), before) << c.what;
  }
  // The picture is refused by its header, before any pixel is decoded.
  const auto huge = fit_codec_portrait(png_header_claiming(30000, 30000));
  // At four bytes a pixel the claimed size would need 3.6 billion bytes of memory.
  ASSERT_FALSE(huge.ok());
  // Without a configuration folder nothing is written.
  const auto nowhere = store_codec_portrait(picture("ok.png", png_bytes(8, 8)), std::nullopt, "operator");
  // The picture itself is good, so the absent folder is the only reason to fail.
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().message, "no config dir");
}

TEST_F(StoredPortraitTest, AnAnimatedGifGivesItsFirstFrame) {
  REQUIRE_PEER("convert");
  REQUIRE_PEER("identify");
  const stdfs::path gif = tmp_.path() / "anim.gif";
  std::string frames;
  // The first frame alone is red and the other 99 are blue, so the colour of the result tells
  // which frame was taken.
  for (int i = 0; i < 100; ++i) frames += i == 0 ? " xc:red" : " xc:blue";
  run_command("convert -delay 1 -size 40x20" + frames + " '" + gif.string() + "'");
  // identify prints one line for each frame, so this makes sure that the input really is an
  // animation of 100 frames.
  ASSERT_EQ(run_command("identify '" + gif.string() + "' | wc -l"), "100");
  const auto fitted = store_codec_portrait(gif, dir(), "agent");
  ASSERT_TRUE(fitted.ok()) << fitted.error().message;
  EXPECT_EQ(fitted->width, 256);
  EXPECT_EQ(fitted->height, 128);
  // The middle of the 256 x 128 result, away from the edges. Channel 0 is red and channel 2 is
  // blue, and the limits leave room for small changes of colour in scaling.
  const std::uint8_t* mid = fitted->at(128, 64);
  EXPECT_GT(mid[0], 200);
  EXPECT_LT(mid[2], 50);
}

// The wells as the codec would show them.
class RecordingWells final : public PortraitWells {
 public:
  void put(std::string_view name, const ui::RgbaImage& image) override {
    // Each call becomes one text such as "operator 256x171", so a single comparison covers the
    // well, the size and the number of calls.
    puts.push_back(std::string(name) + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  void clear() override { ++clears; }
  std::vector<std::string> puts;
  int clears = 0;
};

class AnsweringChooser final : public widgets::FileChooser {
 public:
  explicit AnsweringChooser(stdfs::path answer) : answer_(std::move(answer)) {}
  std::vector<stdfs::path> choose(const widgets::FileChoiceRequest& request, const CancelFlag&) override {
    // The chooser is called on a pool thread while the test reads the requests, so both sides take
    // this lock.
    std::lock_guard lock(mu);
    requests.push_back(request);
    return {answer_};
  }
  std::mutex mu;
  std::vector<widgets::FileChoiceRequest> requests;

 private:
  stdfs::path answer_;
};

// A chooser that cannot show its dialog at all (no zenity, or it died).
class MissingChooser final : public widgets::FileChooser {
 public:
  std::vector<stdfs::path> choose(const widgets::FileChoiceRequest&, const CancelFlag&) override { return {}; }
  widgets::FileChoiceOutcome choose_outcome(const widgets::FileChoiceRequest&, const CancelFlag&) override {
    ++asks;
    // The true beside the empty list is what sets a dialog that could not be shown apart from one
    // closed without a choice.
    return widgets::FileChoiceOutcome{{}, true};
  }
  // Atomic because the pool thread raises it while the test's frames read it.
  std::atomic<int> asks{0};
};

// SetUp() fills the services except for the chooser, which make() adds before it builds the
// feature. A test therefore calls make() before its first frame, as feature_ is null until then.
class PortraitsSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(dir());
    services_.wells = wells_;
    services_.portraits_dir = dir();
    services_.pickers = std::make_shared<PickerGate>();
    // Keeps the job instead of running it, so a test can draw frames while the portrait is still
    // being made.
    services_.post = [this](std::function<void()> job) { held_.push_back(std::move(job)); };
  }
  void make(const stdfs::path& answer) {
    chooser_ = std::make_shared<AnsweringChooser>(answer);
    services_.chooser = chooser_;
    feature_ = std::make_unique<CodecPortraitsFeature>(ui_.ctx(), services_);
  }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 1400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      GeneralPageParts parts;
      parts.settings = &settings_;
      // Read again in each frame, so a test may replace feature_ and the next frame draws the new
      // one.
      parts.portraits = feature_.get();
      draw_general_page(ctx, parts);
      ImGui::End();
    };
  }
  // A frame as the window runs it: the logic step, then the page.
  void frame() {
    feature_->logic(ui_.ctx());
    ui_.frame(page());
  }
  // Frames until the dialog has answered and the portrait's job was handed
  // to the pool (the chooser answers on the window's pool).
  void frames_until_job_posted() {
    // Has no time limit, so it may follow only a click whose chooser answers with a path. Without
    // a path no job is posted and the loop would not end.
    while (held_.empty()) {
      frame();
      std::this_thread::yield();
    }
  }
  void click(std::string_view word) {
    // The true picks the last match. The section's text also contains "operator" and "agent" and
    // comes before the buttons, so the first match would be plain text.
    ASSERT_TRUE(ui_.click_word(word, page(), true)) << "no " << word;
  }
  stdfs::path dir() const { return tmp_.path() / "portraits"; }

  app::testing::HeadlessUi ui_{800, 1400, app::testing::vessarin_fonts()};
  TempDir tmp_{"portraits-section"};
  settings::Settings settings_ = settings::Settings::defaults();
  std::shared_ptr<RecordingWells> wells_ = std::make_shared<RecordingWells>();
  std::shared_ptr<AnsweringChooser> chooser_;
  CodecPortraitsServices services_;
  std::vector<std::function<void()>> held_;
  // Declared last and so destroyed first, while the UI context and the services it was built with
  // still exist.
  std::unique_ptr<CodecPortraitsFeature> feature_;
};

TEST_F(PortraitsSectionTest, TheSectionComesLastWithItsTextAndThreeButtons) {
  make(tmp_.path() / "none.png");
  ui_.frame(page());
  ui_.frame(page());
  const auto texts = ui_.texts();
  EXPECT_TRUE(app::testing::has_text(texts, "Custom operator and agent portraits for the codec wells."));
  for (const char* button : {"Set agent portrait", "Set operator portrait", "Clear portraits"}) {
    EXPECT_TRUE(app::testing::has_text(texts, button)) << button;
  }
  // Gives the place of the first text that contains t. Places in the same vector can be compared,
  // so a smaller one means drawn earlier.
  const auto at = [&](std::string_view t) {
    return std::find_if(texts.begin(), texts.end(), [&](const std::string& s) { return s.find(t) != std::string::npos; });
  };
  EXPECT_LT(at("Privacy"), at("Codec portraits"));
  EXPECT_LT(at("Codec portraits"), at("Set agent portrait"));
}

TEST_F(PortraitsSectionTest, AHeldPortraitJobLetsFramesGoOnAndFillsTheWellOnlyOnceDone) {
  REQUIRE_PEER("convert");
  REQUIRE_PEER("identify");
  const stdfs::path jpeg = tmp_.path() / "big.jpg";
  run_command("convert -size 6000x4000 gradient:red-blue '" + jpeg.string() + "'");
  ASSERT_EQ(identified(jpeg), "6000x4000");
  make(jpeg);
  frame();
  frame();
  click("operator");
  frames_until_job_posted();
  // The dialog asked for pictures only.
  {
    std::lock_guard lock(chooser_->mu);
    ASSERT_EQ(chooser_->requests.size(), 1u);
    const widgets::FileChoiceRequest& asked = chooser_->requests.front();
    EXPECT_EQ(asked.mode, widgets::ChooseMode::OpenFile);
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Images");
    EXPECT_EQ(asked.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.gif"}));
  }
  // Held: frames keep coming, the buttons wait, the well keeps what it had.
  for (int i = 0; i < 10; ++i) frame();
  // The path has been answered but the job has not run, and the feature counts as busy for that
  // whole time.
  EXPECT_TRUE(feature_->busy());
  EXPECT_TRUE(wells_->puts.empty());
  EXPECT_FALSE(stdfs::exists(dir() / "operator.png"));
  click("agent");  // disabled while the job runs: no second dialog
  {
    std::lock_guard lock(chooser_->mu);
    // The click lands on the button's text either way, so the number of requests is what shows
    // that it had no effect.
    EXPECT_EQ(chooser_->requests.size(), 1u);
  }
  // Released on a thread of its own, as the pool runs it.
  std::thread([job = std::move(held_.front())] { job(); }).join();
  held_.clear();
  EXPECT_TRUE(wells_->puts.empty()) << "the well changes in the logic step, not on the pool";
  // The logic step in this frame takes over the finished picture, fills the well and ends the busy
  // state.
  frame();
  EXPECT_EQ(wells_->puts, (std::vector<std::string>{"operator 256x171"}));
  EXPECT_EQ(identified(dir() / "operator.png"), "256x171");
  EXPECT_FALSE(feature_->busy());
}

TEST_F(PortraitsSectionTest, AFailedPortraitKeepsTheOldOneAndSaysNothing) {
  vessarin::testing::write_text(dir() / "agent.png", png_bytes(32, 32));
  const std::string before = vessarin::testing::read_text(dir() / "agent.png");
  const stdfs::path fake = tmp_.path() / "fake.png";
  vessarin::testing::write_text(fake, "not a picture");
  make(fake);
  frame();
  frame();
  const auto texts_before = ui_.texts();
  click("agent");
  frames_until_job_posted();
  // Runs the job on the test's own thread, which is enough here because no frame has to go on
  // beside it.
  held_.front()();
  held_.clear();
  frame();
  frame();
  EXPECT_TRUE(wells_->puts.empty());
  EXPECT_EQ(vessarin::testing::read_text(dir() / "agent.png"), before);
  // Comparing all texts of the page catches a message in any place, and the two frames before give
  // a late one time to appear.
  EXPECT_EQ(ui_.texts(), texts_before);
}

TEST_F(PortraitsSectionTest, APickWithNoDialogToShowSaysSoAndTheButtonsComeBack) {
  make(tmp_.path() / "none.png");
  auto missing = std::make_shared<MissingChooser>();
  services_.chooser = missing;
  // make() built its feature with the answering chooser, so a new one is built from the services
  // that now hold the missing chooser.
  feature_ = std::make_unique<CodecPortraitsFeature>(ui_.ctx(), services_);
  frame();
  frame();
  const std::string message(widgets::kNoFileChooserMessage);
  const auto shows = [&] {
    const auto texts = ui_.texts();
    return std::find(texts.begin(), texts.end(), message) != texts.end();
  };
  EXPECT_FALSE(shows());
  click("agent");
  // The answer comes from a pool thread and shows only after a logic step, so the condition has to
  // draw frames itself while it waits.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return shows();
  })) << "no message after a pick that showed no dialog";
  EXPECT_EQ(missing->asks.load(), 1);
  EXPECT_FALSE(feature_->busy());
  EXPECT_TRUE(held_.empty()) << "nothing to make a portrait from";
  // The next pick clears the message until its own answer.
  click("operator");
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    // The count rises before the answer has reached the feature, so the wait also needs busy() to
    // be false.
    return missing->asks.load() == 2 && !feature_->busy();
  }));
  frame();
  EXPECT_TRUE(shows());
}

TEST_F(PortraitsSectionTest, ClearPortraitsEmptiesTheWellsWithOrWithoutFiles) {
  make(tmp_.path() / "none.png");
  frame();
  frame();
  click("Clear");
  frame();
  // The folder is still empty here, and the wells are cleared all the same.
  EXPECT_EQ(wells_->clears, 1);
  // With both files present they go too.
  vessarin::testing::write_text(dir() / "agent.png", png_bytes(8, 8));
  vessarin::testing::write_text(dir() / "operator.png", png_bytes(8, 8));
  click("Clear");
  frame();
  EXPECT_EQ(wells_->clears, 2);
  EXPECT_FALSE(stdfs::exists(dir() / "agent.png"));
  EXPECT_FALSE(stdfs::exists(dir() / "operator.png"));
  // Clearing hands no job to the pool; the files are gone after the click and one frame.
  EXPECT_TRUE(held_.empty());
}

}  // namespace
}  // namespace vessarin::app::settings_pages
