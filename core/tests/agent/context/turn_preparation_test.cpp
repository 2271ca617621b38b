// Scope nudges and the images of a request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/context/turn_preparation.hpp"

namespace vessarin::agent::context {
namespace {

TEST(ScopeCheckNudge, ComesAtTwoThirdsAndNineTenths) {
  // Collects each turn from 0 up to and including the limit at which a nudge comes.
  auto turns_with_nudge = [](std::uint32_t limit) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t t = 0; t <= limit; ++t) {
      if (scope_check_nudge(t, limit, false)) at.push_back(t);
    }
    return at;
  };
  // Both marks are rounded down: two thirds of 10 is 6.67, so turn 6, and nine tenths is 9. For 31
  // they are 20.67 and 27.9, so 20 and 27, the same as for 30.
  EXPECT_EQ(turns_with_nudge(10), (std::vector<std::uint32_t>{6, 9}));
  EXPECT_EQ(turns_with_nudge(30), (std::vector<std::uint32_t>{20, 27}));
  EXPECT_EQ(turns_with_nudge(31), (std::vector<std::uint32_t>{20, 27}));
  EXPECT_EQ(turns_with_nudge(200), (std::vector<std::uint32_t>{133, 180}));
  // A limit of 9 gets no nudge at all, while 10 does.
  EXPECT_TRUE(turns_with_nudge(9).empty());
  // Turn 20 of 30 is a nudge turn, so it is the third argument that holds it back.
  EXPECT_FALSE(scope_check_nudge(20, 30, true));

  EXPECT_EQ(*scope_check_nudge(9, 10, false),
            "[scope check] You're at 9 of 10 turns \u2014 nearly out. Land what you have NOW: finish or safely "
            "checkpoint the core task, write a brief handoff/lesson (MemoryRemember) for anything unfinished, and "
            "stop expanding scope. Running out of turns mid-edit loses work.");
  EXPECT_TRUE(scope_check_nudge(6, 10, false)->starts_with("[scope check] You've used 6 of 10 turns on this task."));
}

TEST(RequestImages, APendingImageGoesAloneOnItsOwnMessage) {
  auto slot = std::make_shared<SharedSlot<std::string>>();
  Conversation c = {ChatMessage::system("s"), ChatMessage::user("look")};
  const ImageAttachments prompt{{"data:image/png;base64,PROMPT"}, 1};

  // With an empty slot the prompt's images pass through and the conversation is not touched.
  EXPECT_EQ(request_images(slot, c, prompt).urls, prompt.urls);
  EXPECT_EQ(c.size(), 2u);

  slot->put("data:image/png;base64,FIRST");
  slot->put("data:image/png;base64,SECOND");  // two reads in one turn: the second wins
  const ImageAttachments out = request_images(slot, c, prompt);
  EXPECT_EQ(out.urls, std::vector<std::string>{"data:image/png;base64,SECOND"});
  // The index of the message just added. The prompt's image is left out of this request, so the
  // picture that was read goes alone.
  EXPECT_EQ(out.message_index, 2u);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2].as<UserMessage>()->text, "[An image is attached below.]");
  // Taken out, not just read, so the picture is sent once.
  EXPECT_FALSE(slot->has_value());

  // The next turn carries the prompt's images again; no slot at all works the same.
  EXPECT_EQ(request_images(slot, c, prompt).message_index, 1u);
  EXPECT_EQ(request_images(nullptr, c, ImageAttachments{{}, 1}).urls.size(), 0u);
  EXPECT_EQ(c.size(), 3u);
}

}  // namespace
}  // namespace vessarin::agent::context
