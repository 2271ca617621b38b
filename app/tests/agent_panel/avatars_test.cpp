/*
 * Checks which picture stands for an agent and which expression a chat calls for. The plain tests
 * call the file, built-in and expression lookups directly, with temporary folders where files are
 * needed. The fixture tests go through codec_avatar_for_state, which fills the roster's cache over
 * repeated calls, so they poll until avatar_loading is empty before judging the result. Uploads
 * yield numbered handles instead of real textures, and the handle's name tells which file or
 * fallback was chosen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_panel/parts/avatars.hpp"
#include "avatars/avatars.hpp"
#include "chat_parts/run_services.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"
#include "util/fs.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;
using sessions::EntryRole;
using ::vessarin::testing::TempDir;

// Every byte starts at 255 and the loop steps four bytes at a time, so only red changes and the
// picture stays opaque.
ui::RgbaImage solid(int w, int h, std::uint8_t r) {
  ui::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 255);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i] = r;
  return img;
}

// Textures without GL: a handle that names what was uploaded.
RosterCache::TextureUploader naming_uploader(std::vector<std::string>& names) {
  // The uploader keeps a reference to the list, so the list must outlive every call. The name is
  // added before the size is read: ids start at 1, never null, and differ for each upload, which
  // shown() relies on.
  return [&names](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
    names.emplace_back(name);
    return ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(names.size()), image.width, image.height,
                                         std::string(name)});
  };
}

TEST(Avatars, FileCandidates) {
  struct Row {
    std::string base;
    std::vector<std::string> candidates;
  };
  // The base path comes first, then png, jpg and jpeg without the extension it already has. That
  // comparison ignores case, so x.PNG is not followed by x.png; gif is none of the three, so all
  // three follow it.
  const Row rows[] = {
      {"a/x.png", {"a/x.png", "a/x.jpg", "a/x.jpeg"}},
      {"x.PNG", {"x.PNG", "x.jpg", "x.jpeg"}},
      {"x", {"x", "x.png", "x.jpg", "x.jpeg"}},
      {"x.jpeg", {"x.jpeg", "x.png", "x.jpg"}},
      {"x.gif", {"x.gif", "x.png", "x.jpg", "x.jpeg"}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> got;
    for (const stdfs::path& p : avatar_file_candidates(r.base)) got.push_back(p.string());
    EXPECT_EQ(got, r.candidates) << r.base;
  }
}

TEST(Avatars, CurrentExpression) {
  auto tool = [](std::string name) {
    sessions::TranscriptEntry e = new_transcript_entry(EntryRole::Tool, "");
    e.tool = sessions::TranscriptTool{};
    e.tool->name = std::move(name);
    return e;
  };
  struct Row {
    std::string what;
    bool running;
    bool question;
    std::vector<sessions::TranscriptEntry> entries;
    std::uint8_t expression;
  };
  // While a run is going the latest tool entry decides, even with a reply after it: Read, Edit,
  // then assistant text gives 3. A pending question overrides the tool with 0. Without a run the
  // result is 0, or 6 when the last entry is an error. Tool names match by exact case, so "edit"
  // gives 4, the same as no tool at all.
  std::vector<Row> rows;
  rows.push_back({"MultiEdit", true, false, {tool("MultiEdit")}, 4});
  rows.push_back({"Edit", true, false, {tool("Read"), tool("Edit"), new_transcript_entry(EntryRole::Assistant, "x")}, 3});
  rows.push_back({"no tool yet", true, false, {new_transcript_entry(EntryRole::User, "go")}, 4});
  rows.push_back({"a waiting question", true, true, {tool("Edit")}, 0});
  rows.push_back({"no run", false, false, {tool("Edit")}, 0});
  rows.push_back({"an error last", false, false, {tool("Edit"), new_transcript_entry(EntryRole::Error, "boom")}, 6});
  rows.push_back({"Read", true, false, {tool("Read")}, 2});
  rows.push_back({"Grep", true, false, {tool("Grep")}, 1});
  rows.push_back({"ComputerControl", true, false, {tool("ComputerControl")}, 5});
  rows.push_back({"Bash", true, false, {tool("Bash")}, 5});
  rows.push_back({"lower case", true, false, {tool("edit")}, 4});
  for (Row& r : rows) {
    ChatChannel chat;
    chat.run.running = r.running;
    if (r.question) chat.run.pending_question = PendingQuestion{};
    chat.transcript.entries = std::move(r.entries);
    EXPECT_EQ(current_expression(chat), r.expression) << r.what;
  }
}

TEST(Avatars, FilesAndBuiltIns) {
  TempDir dir("avatars");
  const stdfs::path base = dir.path() / "agt_x-icon.png";
  // Only a JPEG beside the .png base path: found.
  ASSERT_TRUE(ui::write_image_file(dir.path() / "agt_x-icon.jpg", solid(4, 3, 200)).ok());
  std::uint64_t opened = 0;
  std::optional<ui::RgbaImage> image = load_avatar_image(base, "", &opened);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4);
  // The missing .png does not count as an open, only the JPEG that was found does.
  EXPECT_EQ(opened, 1u);
  // A corrupt PNG beside it: the JPEG is used.
  ASSERT_TRUE(fs::write_file_atomic(base, "not a picture").ok());
  image = load_avatar_image(base, "", &opened);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height, 3);
  // Bad files of every kind, then the built-in key or nothing.
  const stdfs::path other = dir.path() / "agt_scout-idle.png";
  ASSERT_TRUE(fs::write_file_atomic(other, "").ok());
  image = load_avatar_image(other, "agt_scout-idle");
  ASSERT_TRUE(image) << "the built-in scout portrait";
  EXPECT_GT(image->width, 0);
  EXPECT_FALSE(load_avatar_image(other, "agt_nobody-idle"));
  // Built-in keys are case-sensitive: the lower-case form of this key loaded a portrait above.
  EXPECT_FALSE(load_avatar_image(std::nullopt, "AGT_SCOUT-idle"));
  // The icons are the portraits' middle squares at 128 pixels.
  image = load_avatar_image(std::nullopt, "agt_lead-icon");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 128);
  EXPECT_EQ(image->height, 128);
  // The exact count is pinned, so adding or removing a built-in picture means changing this number
  // too.
  EXPECT_EQ(builtin_avatar_keys().size(), 13u);
  for (const std::string& key : builtin_avatar_keys()) EXPECT_TRUE(builtin_avatar_image(key)) << key;
  // A link in the avatars folder is not followed, even to a real picture.
  TempDir elsewhere("avatars-elsewhere");
  ASSERT_TRUE(ui::write_image_file(elsewhere.path() / "outside.png", solid(5, 5, 90)).ok());
  const stdfs::path linked = dir.path() / "agt_linked-icon.png";
  stdfs::create_symlink(elsewhere.path() / "outside.png", linked);
  // Reset because the loads above added to it; zero afterwards shows the link was refused before
  // opening, not after a failed decode.
  opened = 0;
  EXPECT_FALSE(load_avatar_image(linked, "", &opened));
  EXPECT_EQ(opened, 0u);
  // Clear removes every variant; nothing there is no error.
  delete_avatar_files(base);
  for (const stdfs::path& p : avatar_file_candidates(base)) EXPECT_FALSE(stdfs::exists(p)) << p;
  delete_avatar_files(base);
}

// The temporary folder serves as the workspace, and its avatars folder must exist before put()
// writes there.
class CodecAvatar : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(avatars::avatars_dir(dir.path()));
    roster.avatar_uploader = naming_uploader(names);
    agent.id = "agt_fixture";
    agent.display_name = "Fixture";
  }
  void put(const std::string& file) {
    ASSERT_TRUE(ui::write_image_file(avatars::avatars_dir(dir.path()) / file, solid(8, 8, 10)).ok());
  }
  // The portrait once the reads it asked (one after another) answered.
  std::optional<codec::CodecImage> settled(const std::optional<stdfs::path>& workspace, std::uint8_t expression) {
    std::optional<codec::CodecImage> image;
    EXPECT_TRUE(vessarin::testing::wait_until([&] {
      // Asking again is what moves the lookup on, so the call sits inside the wait. The image kept
      // comes from the same call that left nothing loading.
      image = codec_avatar_for_state(roster, workspace, agent, expression);
      return roster.avatar_loading.empty();
    }));
    return image;
  }
  std::optional<std::string> shown(std::uint8_t expression) {
    auto image = settled(dir.path(), expression);
    if (!image) return std::nullopt;
    // Finds the name by texture id. Failed lookups stay in the cache as empty entries, hence the
    // test of tex; "?" means a texture was returned that no cache entry holds.
    for (const auto& [key, tex] : roster.avatar_cache) {
      if (tex && tex->handle().id == image->texture) return tex->handle().name;
    }
    return "?";
  }
  TempDir dir{"codec-avatar"};
  RosterCache roster;
  std::vector<std::string> names;
  agent::roster::Agent agent;
};

TEST_F(CodecAvatar, ExpressionThenIdleFallbackThenIcon) {
  put("agt_fixture-idle.png");
  put("agt_fixture-modify.png");
  EXPECT_EQ(shown(3), "agent-avatar-agt_fixture-modify");
  // Expression 2 has no file of its own, so the idle picture is uploaded under a name that records
  // both the fallback and the expression asked for.
  EXPECT_EQ(shown(2), "agent-avatar-agt_fixture-idle-fallback-recall");
  const std::uint64_t opens = roster.avatar_file_opens;
  EXPECT_EQ(shown(3), "agent-avatar-agt_fixture-modify");
  EXPECT_EQ(shown(2), "agent-avatar-agt_fixture-idle-fallback-recall");
  EXPECT_EQ(roster.avatar_file_opens, opens) << "each file is probed once";
  // A deleted file shows until the cache is emptied (a roster refresh).
  stdfs::remove(avatars::avatars_dir(dir.path()) / "agt_fixture-modify.png");
  EXPECT_EQ(shown(3), "agent-avatar-agt_fixture-modify");
  // With the entry gone the files are probed again; the modify picture is now missing, so
  // expression 3 falls to idle.
  roster.avatar_cache.clear();
  EXPECT_EQ(shown(3), "agent-avatar-agt_fixture-idle-fallback-modify");
}

TEST_F(CodecAvatar, OnlyAnIconShowsForEveryExpression) {
  // No avatar files exist here, only this ready icon texture. The empty name list below shows that
  // its handle is reused, not uploaded again.
  roster.agent_avatars.emplace(agent.id, ui::Texture(ui::TextureHandle{reinterpret_cast<ImTextureID>(99), 8, 8,
                                                                      "agent-avatar-agt_fixture"}));
  for (std::uint8_t e = 0; e < 7; ++e) EXPECT_EQ(shown(e), "agent-avatar-agt_fixture") << int(e);
  EXPECT_TRUE(names.empty());
}

TEST_F(CodecAvatar, NoAgentNoWorkspaceOrAnIdWithASlashProbesNothing) {
  EXPECT_FALSE(codec_avatar_for_state(roster, dir.path(), std::nullopt, 0));
  EXPECT_FALSE(codec_avatar_for_state(roster, std::nullopt, agent, 0));
  agent.id = "../agt_fixture";
  put("agt_fixture-idle.png");
  // A single request, for expression 0, is enough to fill the cache for all seven, 0 to 6.
  EXPECT_FALSE(settled(dir.path(), 0));
  EXPECT_EQ(roster.avatar_file_opens, 0u);
  // Every expression is recorded as a failure: asked again, nothing is probed.
  EXPECT_EQ(roster.avatar_cache.size(), 7u);
}

TEST_F(CodecAvatar, ADefaultTeamAgentFallsBackToItsBuiltInPortrait) {
  // Nothing was put in the avatars folder, so the built-in idle portrait takes the place of an
  // idle file and gets the same kind of fallback name.
  agent.id = "agt_scout";
  EXPECT_EQ(shown(5), "agent-avatar-agt_scout-idle-fallback-execute");
}

}  // namespace
}  // namespace vessarin::agent_panel
