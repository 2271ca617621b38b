// A picture read by ReadImage reaches the next request on its own message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/context/turn_preparation.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "files/file_tools.hpp"
#include "agent/context/context_test_support.hpp"
#include "platform/desktop_image.hpp"

namespace vessarin::agent::context {
namespace {

TEST(RequestImages, AfterReadImageTheNextRequestCarriesThePicture) {
  testing::TempDir ws;
  // Four bytes, RGBA, for each of the 3 * 2 pixels.
  platform::RgbaImage img{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 120)};
  std::string png;
  ASSERT_TRUE(platform::encode_png(img, png));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool reads it. Binary mode keeps the bytes as they are.
  std::ofstream(ws.path() / "shot.png", std::ios::binary) << png;

  RunContext ctx;
  ctx.workspace_root = ws.path();
  ctx.project_root = ws.path();
  // The channel between the two halves: the read puts the picture in, and request_images takes it
  // out.
  ctx.pending_image = std::make_shared<SharedSlot<std::string>>();

  Conversation c = testing::start_conversation("what is in shot.png?");
  c.push_back(ChatMessage::assistant(std::nullopt, {ToolCall{"c1", "ReadImage", R"({"file_path":"shot.png"})", {}}}));
  // The tool is called directly, with the same arguments as the recorded call, so no model is
  // needed.
  const auto out = files::read_image_tool(Json{{"file_path", "shot.png"}}, ctx);
  ASSERT_TRUE(out.ok) << out.text;
  c.push_back(ChatMessage::tool("c1", out.text));

  // The prompt has no pictures of its own. The conversation holds four messages at this point, so
  // the one added for the picture is the fifth, at index 4.
  const ImageAttachments images = request_images(ctx.pending_image, c, ImageAttachments{{}, 1});
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c.back(), ChatMessage::user("[An image is attached below.]"));
  ASSERT_EQ(images.urls.size(), 1u);
  EXPECT_TRUE(images.urls[0].starts_with("data:image/png;base64,"));
  EXPECT_EQ(images.message_index, 4u);

  providers::ChatCompletionsConfig cfg;
  cfg.name = "ollama";
  cfg.base_url = "http://127.0.0.1:9/v1";
  cfg.model = "llava";
  // Only the body is built and nothing is sent, so the address needs no server.
  const Json body = providers::ChatCompletionsAdapter(cfg).build_body(c, images, Json::array(), {});
  const Json& last = body["messages"].back();
  EXPECT_EQ(last["role"], "user");
  EXPECT_NE(last.dump().find("[An image is attached below.]"), std::string::npos);
  EXPECT_NE(last.dump().find("data:image/png;base64,"), std::string::npos);

  // The following turn goes without it.
  EXPECT_TRUE(request_images(ctx.pending_image, c, ImageAttachments{{}, 1}).urls.empty());
  // The slot was emptied by the first request, so no second message is added.
  EXPECT_EQ(c.size(), 5u);
}

TEST(RequestImages, ARunWithoutAVisionChannelNeverAddsTheMessage) {
  testing::TempDir ws;
  platform::RgbaImage img{2, 2, std::vector<std::uint8_t>(16, 7)};
  std::string png;
  ASSERT_TRUE(platform::encode_png(img, png));
  std::ofstream(ws.path() / "a.png", std::ios::binary) << png;
  // pending_image is left unset. The read still succeeds, but the picture has nowhere to go, and
  // the conversation keeps its two messages.
  RunContext sub;
  sub.workspace_root = ws.path();
  ASSERT_TRUE(files::read_image_tool(Json{{"file_path", "a.png"}}, sub).ok);
  Conversation c = testing::start_conversation();
  EXPECT_TRUE(request_images(sub.pending_image, c, ImageAttachments{{}, 1}).urls.empty());
  EXPECT_EQ(c.size(), 2u);
}

}  // namespace
}  // namespace vessarin::agent::context
