// The optional parts of the system prompt's fixed paragraphs: kept without
// their marks unless they name a withheld tool, as a word or by a tag.
#include <gtest/gtest.h>

#include <string>

#include "prompt/tool_mentions.hpp"

namespace vessarin::prompt {
namespace {

TEST(WithheldTools, APartIsKeptUnlessItNamesAWithheldTool) {
  const WithheldTools withheld({"Dispatch", "MissionClaim", "MissionBlock"});
  struct Case {
    const char* text;
    const char* fitted;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"Delegate[[ or Dispatch]] it.", "Delegate it."},
      {"Delegate[[ or Handoff]] it.", "Delegate or Handoff it."},
      // A word of its own only: a longer name is another tool.
      {"Use[[ DispatchLater]].", "Use DispatchLater."},
      {"Use[[ `Dispatch`]].", "Use."},
      // A tag names tools the part speaks of without writing their names.
      {"When [[@MissionClaim @MissionBlock Mission claim/block, ]]or LoadTools", "When or LoadTools"},
      {"When [[@MissionScan Mission scan, ]]or LoadTools", "When Mission scan, or LoadTools"},
      {"[[a Dispatch]][[b]][[c]]", "bc"},
      // An unclosed mark is text.
      {"left [[open", "left [[open"},
  };
  for (const Case& c : cases) EXPECT_EQ(withheld.fit(c.text), c.fitted) << c.text;
  // With nothing withheld every part is kept and only the marks go.
  EXPECT_EQ(WithheldTools().fit("a[[ or Dispatch]] b[[@MissionClaim  c]]"), "a or Dispatch b c");
}

TEST(WithheldTools, NamedInFindsWholeWordsOnly) {
  const WithheldTools withheld({"Dispatch", "SetSetting"});
  EXPECT_TRUE(withheld.named_in("then Dispatch."));
  EXPECT_TRUE(withheld.named_in("`SetSetting`"));
  EXPECT_TRUE(withheld.named_in("Dispatch"));
  EXPECT_FALSE(withheld.named_in("dispatch it"));
  EXPECT_FALSE(withheld.named_in("Dispatched"));
  EXPECT_FALSE(withheld.named_in("ReDispatch"));
  EXPECT_FALSE(withheld.named_in("Set_SetSetting"));
  EXPECT_FALSE(WithheldTools().named_in("Dispatch"));
  EXPECT_TRUE(withheld.withholds("Dispatch"));
  EXPECT_FALSE(withheld.withholds("Delegate"));
}

}  // namespace
}  // namespace vessarin::prompt
