#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent_panel/parts/avatars.hpp"
#include "agent_panel/parts/portraits.hpp"
#include "support/temp_dir.hpp"
#include "ui/image.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;

ui::RgbaImage gradient(int w, int h) {
  ui::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      p[2] = 90;
      p[3] = 255;
    }
  return img;
}

TEST(Portraits, SizesAtMost512High) {
  struct Row {
    int w, h, out_w, out_h;
  };
  const Row rows[] = {{1000, 2000, 256, 512}, {3, 2000, 1, 512}, {600, 400, 600, 400}, {512, 512, 512, 512},
                      {4000, 6000, 341, 512}};
  for (const Row& r : rows) {
    EXPECT_EQ(portrait_size(r.w, r.h), std::make_pair(r.out_w, r.out_h)) << r.w << "x" << r.h;
  }
}

TEST(Portraits, FilesAreFittedAndBadOnesLeaveTheSlotEmpty) {
  TempDir dir("portraits");
  const stdfs::path folder = dir.path() / "portraits";
  stdfs::create_directories(folder);
  ASSERT_TRUE(ui::write_image_file(folder / "operator.png", gradient(1000, 2000)).ok());
  std::optional<ui::RgbaImage> image = load_portrait_file(folder, "operator");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 512);
  ASSERT_TRUE(ui::write_image_file(folder / "agent.png", gradient(600, 400)).ok());
  image = load_portrait_file(folder, "agent");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 600);
  EXPECT_EQ(image->height, 400);

  // A header declaring 30000 x 30000 pixels is refused without decoding.
  static constexpr char kHuge[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x75\x30\x00\x00\x75\x30\x08\x06\x00"
      "\x00\x00\x66\x27\xf8\xba\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01\x7f\x80"
      "\x74\x5e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {{"huge", std::string(kHuge, sizeof kHuge - 1)}, {"empty", ""}, {"text", "hello, not a picture\n"}};
  for (const auto& b : bad) {
    ASSERT_TRUE(fs::write_file_atomic(folder / "operator.png", b.bytes).ok());
    EXPECT_FALSE(load_portrait_file(folder, "operator")) << b.what;
  }
  // A portraits "folder" that is a file, and no folder at all.
  ASSERT_TRUE(fs::write_file_atomic(dir.path() / "plain", "x").ok());
  EXPECT_FALSE(load_portrait_file(dir.path() / "plain", "operator"));
  EXPECT_FALSE(load_portrait_file(dir.path() / "missing", "operator"));
}

TEST(Portraits, LoadedOnceUnderTheirTextureNames) {
  TempDir dir("portraits-once");
  ASSERT_TRUE(ui::write_image_file(dir.path() / "operator.png", gradient(20, 30)).ok());
  std::vector<std::string> names;
  const RosterCache::TextureUploader upload = [&names](std::string_view name, const ui::RgbaImage& image) {
    names.emplace_back(name);
    return std::optional<ui::Texture>(ui::Texture(
        ui::TextureHandle{reinterpret_cast<ImTextureID>(names.size()), image.width, image.height, std::string(name)}));
  };
  PortraitSlots slots;
  load_portraits(slots, upload, dir.path());
  // The four slots in their order; the agent has no file.
  EXPECT_EQ(names, (std::vector<std::string>{"portrait-operator", "portrait-operator-idle",
                                             "portrait-codec-placeholder"}));
  ASSERT_TRUE(codec_operator_portrait(slots));
  EXPECT_EQ(codec_operator_portrait(slots)->width, 20.0f);
  // No agent.png: the default agent is the built-in placeholder.
  ASSERT_TRUE(slots.codec_placeholder);
  ASSERT_TRUE(codec_default_agent_portrait(slots));
  EXPECT_EQ(codec_default_agent_portrait(slots)->texture, slots.codec_placeholder->handle().id);
  // An agent.png placed after the first frame is not read.
  ASSERT_TRUE(ui::write_image_file(dir.path() / "agent.png", gradient(20, 30)).ok());
  load_portraits(slots, upload, dir.path());
  EXPECT_EQ(names.size(), 3u);
  EXPECT_FALSE(slots.agent_portrait);
  // Without the operator's own picture (cleared, or never there) the codec
  // shows the built-in operator.
  slots.operator_portrait.reset();
  ASSERT_TRUE(codec_operator_portrait(slots));
  EXPECT_EQ(codec_operator_portrait(slots)->texture, slots.operator_idle->handle().id);
}

// The window's read runs as a pool job: nothing is made before the job has
// run, everything in the first frame after it, once; a portrait the operator
// set or cleared meanwhile is not undone by the older read.
TEST(Portraits, TheWindowsReadIsAJobAndKeepsAChoiceMadeWhileItRan) {
  TempDir dir("portraits-job");
  ASSERT_TRUE(ui::write_image_file(dir.path() / "operator.png", gradient(20, 30)).ok());
  ASSERT_TRUE(ui::write_image_file(dir.path() / "agent.png", gradient(10, 10)).ok());
  std::vector<std::string> names;
  const RosterCache::TextureUploader upload = [&names](std::string_view name, const ui::RgbaImage& image) {
    names.emplace_back(name);
    return std::optional<ui::Texture>(ui::Texture(
        ui::TextureHandle{reinterpret_cast<ImTextureID>(names.size()), image.width, image.height, std::string(name)}));
  };
  for (const bool operator_changed : {false, true}) {
    SCOPED_TRACE(operator_changed ? "the operator chose meanwhile" : "nothing chosen meanwhile");
    names.clear();
    PortraitSlots slots;
    std::vector<std::function<void()>> jobs;
    const ui::Context ctx;
    PortraitLoad load;
    const PortraitLoad::Post post = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    load.start(slots, post, dir.path(), ctx);
    load.start(slots, post, dir.path(), ctx);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(load.apply_when_read(slots, upload));
    EXPECT_TRUE(names.empty());
    if (operator_changed) ++slots.own_changes;  // a Clear from the settings
    EXPECT_FALSE(ctx.repaint_requested());
    jobs.front()();
    // The read's end asks for the frame that makes the textures.
    EXPECT_TRUE(ctx.repaint_requested());
    EXPECT_TRUE(load.apply_when_read(slots, upload));
    EXPECT_TRUE(slots.loaded);
    if (operator_changed) {
      EXPECT_EQ(names, (std::vector<std::string>{"portrait-operator-idle", "portrait-codec-placeholder"}));
      EXPECT_FALSE(slots.operator_portrait);
      EXPECT_FALSE(slots.agent_portrait);
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"portrait-operator", "portrait-agent", "portrait-operator-idle",
                                                 "portrait-codec-placeholder"}));
      ASSERT_TRUE(slots.agent_portrait);
      EXPECT_EQ(slots.agent_portrait->handle().width, 10);
    }
    // Later frames make nothing more.
    const std::size_t made = names.size();
    EXPECT_TRUE(load.apply_when_read(slots, upload));
    EXPECT_EQ(names.size(), made);
  }
}

TEST(Portraits, TheBuiltInPicturesDecodeAtTheirOwnSize) {
  for (const char* slot : {"operator-idle", "codec-placeholder"}) {
    std::optional<ui::RgbaImage> image = load_builtin_portrait(slot);
    ASSERT_TRUE(image) << slot;
    EXPECT_EQ(image->width, 320) << slot;
    EXPECT_EQ(image->height, 480) << slot;
  }
  EXPECT_FALSE(load_builtin_portrait("operator"));
  EXPECT_FALSE(load_builtin_portrait("agt_scout-idle"));
  // The placeholder is also the avatar loader's built-in key.
  EXPECT_TRUE(builtin_avatar_image("codec-placeholder"));
  EXPECT_FALSE(builtin_avatar_image("operator-idle"));
}

}  // namespace
}  // namespace vessarin::agent_panel
