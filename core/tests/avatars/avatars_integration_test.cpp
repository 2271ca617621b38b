// Agent pictures: file choice, built-in portraits, routes, the data-URL
// cache, cards and the picture download.
#include "avatars/avatars.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/desktop_image.hpp"
#include "platform/http_client.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "util/encoding.hpp"

namespace vessarin::avatars {
namespace {

namespace stdfs = std::filesystem;
using agent::roster::Agent;
using agent::roster::AgentClass;

// Fills all four channels with shade, then sets each fourth byte, the alpha, to 255, so the
// picture is opaque and two pictures of one size still differ by shade.
std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  platform::RgbaImage image;
  image.width = width;
  image.height = height;
  // The cast comes first so that the product is computed in std::size_t and not in 32 bits.
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, shade);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  std::string out;
  EXPECT_TRUE(platform::encode_png(image, out).ok());
  return out;
}

// The decoded picture of a JPEG data URL.
platform::RgbaImage decoded(const std::string& url) {
  // rfind from position 0 can match only at the very start, so anything but 0 means the prefix is
  // absent. The checks are EXPECT because ASSERT works only in functions that return void.
  EXPECT_EQ(url.rfind(kJpegDataUrlPrefix, 0), 0u) << url.substr(0, 40);
  auto bytes = encoding::base64_decode(std::string_view(url).substr(kJpegDataUrlPrefix.size()));
  EXPECT_TRUE(bytes.has_value());
  auto image = platform::decode_image(bytes ? *bytes : std::string());
  EXPECT_TRUE(image.ok());
  // A failed decode gives an image without a size, so the caller's width and height checks fail as
  // well and no null is read.
  return image ? *image : platform::RgbaImage{};
}

// GoogleTest builds a new fixture for each test, so the folder starts without pictures and cache_
// starts with no entries. The cache_.size() checks count from zero for that reason.
class Avatars : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(avatars_dir(ws_));
  }
  void write_picture(const std::string& name, const std::string& bytes) {
    vessarin::testing::write_text(avatars_dir(ws_) / name, bytes);
  }
  vessarin::testing::TempDir dir_{"vessarin-avatars"};
  stdfs::path ws_;
  AvatarCache cache_;
};

TEST_F(Avatars, ADefaultTeamIdWithoutFilesGetsItsPortraitForEveryExpression) {
  for (std::string_view id : {"agt_lead", "agt_architect", "agt_engineer", "agt_reviewer", "agt_scribe", "agt_scout"}) {
    auto portrait = builtin_portrait(id);
    ASSERT_TRUE(portrait) << id;
    auto image = platform::decode_image(std::string_view(reinterpret_cast<const char*>(portrait->data()), portrait->size()));
    ASSERT_TRUE(image.ok()) << id;
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(image->height, 480u);
  }
  // The expected URL is built from the raw portrait bytes, which shows that a portrait is passed
  // on as stored and not encoded again.
  const std::string expected =
      std::string(kJpegDataUrlPrefix) +
      encoding::base64_encode(std::string_view(reinterpret_cast<const char*>(builtin_portrait("agt_lead")->data()),
                                               builtin_portrait("agt_lead")->size()));
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_lead", std::nullopt), expected);
  for (std::string_view e : kExpressions) EXPECT_EQ(avatar_url(cache_, ws_, "agt_lead", e), expected);
  // An expression outside kExpressions does not fail; it ends at the same portrait.
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_lead", "sleepy"), expected);
  EXPECT_EQ(decoded(expected).height, 480u);  // not resized
  EXPECT_FALSE(builtin_portrait("agt_other"));
}

TEST_F(Avatars, WithoutPicturesTheRouteNamesTheAgentAndExpression) {
  // The id is escaped as one path segment: a space becomes %20, and the slashes of "../../etc"
  // further down become %2F, so an id cannot add segments to the route. Dots stay as they are.
  EXPECT_EQ(avatar_url(cache_, ws_, "agt x", "error"), "/avatar/agt%20x/error");
  // Without an expression the last segment is left out, not written as an empty one.
  EXPECT_EQ(avatar_url(cache_, ws_, "agt x", std::nullopt), "/avatar/agt%20x");
  EXPECT_EQ(avatar_url(cache_, ws_, "agt x", "sleepy face"), "/avatar/agt%20x/sleepy%20face");
  EXPECT_EQ(avatar_url(cache_, ws_, "", "idle"), "/avatar//idle");
  EXPECT_EQ(avatar_url(cache_, ws_, "../../etc", "idle"), "/avatar/..%2F..%2Fetc/idle");
}

TEST_F(Avatars, ExpressionFacesFallBackToTheIconAndPicturesShrinkTo256) {
  // The longer side is brought down to 256 and the other follows in proportion: 600x300 becomes
  // 256 wide and 300 * 256 / 600 = 128 high. The 100x200 idle picture is already within the limit
  // and keeps its size.
  write_picture("agt_x-icon.png", png_of(600, 300, 40));
  write_picture("agt_x-idle.png", png_of(100, 200, 200));
  const std::string idle = avatar_url(cache_, ws_, "agt_x", "idle");
  const platform::RgbaImage idle_image = decoded(idle);
  EXPECT_EQ(idle_image.width, 100u);
  EXPECT_EQ(idle_image.height, 200u);
  const std::string execute = avatar_url(cache_, ws_, "agt_x", "execute");
  const platform::RgbaImage icon_image = decoded(execute);
  EXPECT_EQ(icon_image.width, 256u);
  EXPECT_EQ(icon_image.height, 128u);
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_x", std::nullopt), execute);
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_x", "sleepy"), execute);
  // Four requests ended at two files, the idle face and the icon. Entries belong to the file that
  // was read, so the three requests that fell back to the icon share one.
  EXPECT_EQ(cache_.size(), 2u);
}

TEST_F(Avatars, ANewModificationTimeConvertsAgain) {
  const stdfs::path icon = avatars_dir(ws_) / "agt_x-icon.png";
  write_picture("agt_x-icon.png", png_of(64, 64, 10));
  const auto then = stdfs::last_write_time(icon);
  const std::string first = avatar_url(cache_, ws_, "agt_x", std::nullopt);
  EXPECT_EQ(cache_.size(), 1u);
  write_picture("agt_x-icon.png", png_of(32, 64, 250));
  // The time is set by hand because two writes in quick succession could carry the same timestamp,
  // and the cache would then have no sign of the change.
  stdfs::last_write_time(icon, then + std::chrono::seconds(5));
  const std::string second = avatar_url(cache_, ws_, "agt_x", std::nullopt);
  EXPECT_NE(second, first);
  EXPECT_EQ(decoded(second).width, 32u);
  // The entry for the earlier time is still there beside the new one, so a changed file adds an
  // entry and does not replace one.
  EXPECT_EQ(cache_.size(), 2u);
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_x", std::nullopt), second);
}

TEST_F(Avatars, FilesThatAreNotPicturesFallThrough) {
  // The two ids differ in what comes after the unreadable file: agt_lead has a built-in portrait
  // to fall back on, agt_y has none and ends at the route.
  write_picture("agt_lead-icon.png", "not a picture");
  write_picture("agt_y-icon.png", "GIF89a broken");
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_lead", "idle"), *cache_.portrait_url("agt_lead"));
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_y", "idle"), "/avatar/agt_y/idle");
  // A file that fails to decode leaves no entry, and portrait URLs are not part of size() either.
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(Avatars, IdsThatCouldLeaveTheFolderNameNoFile) {
  // The last id is given its length, 3, since a string made from the bare literal would end at the
  // NUL and test only "a".
  for (const std::string& id : {std::string(""), std::string("a/b"), std::string("a\\b"), std::string(".."),
                                std::string("x..y"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(avatar_icon_path(ws_, id)) << id;
    EXPECT_FALSE(avatar_expression_path(ws_, id, "idle")) << id;
  }
  // The path lookup is stricter than avatar_url: an unknown expression names no file here, while
  // avatar_url goes on to the icon.
  EXPECT_FALSE(avatar_expression_path(ws_, "agt_x", "sleepy"));
  EXPECT_EQ(*avatar_icon_path(ws_, "agt_x"), ws_ / ".vessarin/brain/avatars/agt_x-icon.png");
  EXPECT_EQ(*avatar_expression_path(ws_, "agt_x", "learn"), ws_ / ".vessarin/brain/avatars/agt_x-learn.png");

  // A picture one level up is never reached through the id.
  vessarin::testing::write_text(ws_ / ".vessarin/brain/x-icon.png", png_of(8, 8, 1));
  // Joined without a check, "../x" would give avatars/../x-icon.png, which is exactly the file
  // just written, so the route proves that the id was refused.
  EXPECT_EQ(avatar_url(cache_, ws_, "../x", std::nullopt), "/avatar/..%2Fx");
  // A link in the folder that leads out is not followed.
  vessarin::testing::write_text(dir_.path() / "outside.png", png_of(8, 8, 1));
  stdfs::create_symlink(dir_.path() / "outside.png", avatars_dir(ws_) / "agt_z-icon.png");
  // The link's target is a valid picture, so only the refusal of the link explains why the route
  // is returned.
  EXPECT_EQ(avatar_url(cache_, ws_, "agt_z", std::nullopt), "/avatar/agt_z");
}

TEST_F(Avatars, CardsCarryLevelBarAndTheIdlePicture) {
  Agent lead = agent::roster::default_team()[0];
  lead.runs = 9;
  agent::roster::RosterServices services;
  const AgentCard card = agent_card(cache_, ws_, lead, services);
  EXPECT_EQ(card.id, "agt_lead");
  EXPECT_EQ(card.display_name, "Lead");
  EXPECT_EQ(card.agent_class, "engineer");
  EXPECT_EQ(card.color, "#5ad1e6");
  EXPECT_EQ(card.level, 3u);
  EXPECT_FLOAT_EQ(card.bar, 0.1f);
  EXPECT_EQ(card.avatar_url, *cache_.portrait_url("agt_lead"));
  EXPECT_EQ(card.idle_avatar_url, card.avatar_url);
  // The card resolves just the idle picture; the other two expressions stay empty strings in it.
  EXPECT_EQ(card.execute_avatar_url, "");
  EXPECT_EQ(card.error_avatar_url, "");

  const Json json = agent_card_json(card);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // The keys are compared in iteration order, so Json has to keep insertion order. A sorted object
  // would begin with "avatarUrl".
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "class", "color", "level", "bar", "avatarUrl",
                                            "idleAvatarUrl", "executeAvatarUrl", "errorAvatarUrl"}));

  const agent::RosterEntry entry = roster_entry_for_agent(cache_, ws_, lead, services);
  // The entry built directly has to equal the one parsed from the card's JSON, so a field added to
  // one path must be added to the other.
  EXPECT_EQ(entry, agent::roster_entry_from_record(json));

  Agent stranger = Agent::from_class("Stranger", AgentClass::Scout, {});
  // A fixed id makes the expected route predictable.
  stranger.id = "agt_1";
  EXPECT_EQ(agent_card(cache_, ws_, stranger, services).avatar_url, "/avatar/agt_1/idle");
}

TEST(AvatarFetch, OnlyASuccessfulAnswerGivesBytes) {
  vessarin::testing::ScriptServer server;
  vessarin::testing::ScriptedResponse missing;
  missing.path = "/missing.png";
  missing.status = 404;
  // The error answer has a body on purpose: the status decides, not whether bytes came.
  missing.pieces = {"no such picture"};
  server.add(missing);
  vessarin::testing::ScriptedResponse empty;
  empty.path = "/empty.png";
  empty.chunked = false;
  server.add(empty);
  vessarin::testing::ScriptedResponse picture;
  picture.path = "/u/1.png";
  // The body is split inside the PNG signature to show that pieces are joined in order with
  // nothing between them.
  picture.pieces = {"\x89PNG", "\r\n\x1a\n rest"};
  server.add(picture);

  auto client = platform::HttpClient::create();
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE(fetch_avatar_bytes(**client, server.base_url() + "/missing.png"));
  auto none = fetch_avatar_bytes(**client, server.base_url() + "/empty.png");
  ASSERT_TRUE(none);
  // An empty body with a good status is a value holding "", distinct from the missing value that
  // stands for failure.
  EXPECT_EQ(*none, "");
  auto bytes = fetch_avatar_bytes(**client, server.base_url() + "/u/1.png");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, std::string("\x89PNG\r\n\x1a\n rest"));
  // A connection that cannot be made gives the same empty result as a bad status.
  EXPECT_FALSE(fetch_avatar_bytes(**client, "http://127.0.0.1:1/closed.png"));
}


TEST(FetchAvatarBytes, AnAnswerPastTheByteCapOrTheTimeLimitIsNothing) {
  vessarin::testing::ScriptServer server;
  vessarin::testing::ScriptedResponse huge;
  huge.path = "/huge.png";
  const std::string mebibyte(1 << 20, 'x');
  huge.pieces.assign(100, mebibyte);  // 100 MiB
  server.add(huge);
  vessarin::testing::ScriptedResponse held;
  held.path = "/held.png";
  held.pieces = {"\x89PNG"};
  // The server holds this answer before its headers, so the client's own time limit has to end the
  // call.
  held.delay_before_headers = vessarin::testing::kHold;
  server.add(held);
  vessarin::testing::ScriptedResponse small;
  small.path = "/small.png";
  small.pieces = {std::string((1 << 20) - 1, 'y')};
  server.add(small);

  auto client = platform::HttpClient::create();
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE(fetch_avatar_bytes(**client, server.base_url() + "/huge.png"));
  // Just under the cap still arrives whole.
  auto under = fetch_avatar_bytes(**client, server.base_url() + "/small.png");
  ASSERT_TRUE(under);
  EXPECT_EQ(under->size(), (1u << 20) - 1);
  // Explicit limits replace the defaults here: a short time limit of 200, and a byte cap of 1 <<
  // 20 that the four-byte body would never reach, so time alone ends this call.
  EXPECT_FALSE(fetch_avatar_bytes(**client, server.base_url() + "/held.png", AvatarFetchLimits{200, 1 << 20}));
  // Ends the hold before the server is destroyed at the end of the scope.
  server.release();
}

}  // namespace
}  // namespace vessarin::avatars
