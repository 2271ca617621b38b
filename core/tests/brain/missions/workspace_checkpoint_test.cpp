// The checkpoint's summary and commit message from a run's final text.
#include <gtest/gtest.h>

#include "brain/missions/workspace_checkpoint.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {
namespace {

TEST(CheckpointSummary, CollapsesWhiteSpaceCutsAt140CharactersAndFallsBack) {
  const std::string long_text(300, 'x');
  // 143 bytes but 141 characters. The cut keeps 140 characters, which is 141 bytes; cutting at 140
  // bytes would split the first é.
  const std::string wide = std::string(139, 'a') + "\xC3\xA9\xC3\xA9";  // é é: characters, not bytes
  struct Case {
    std::string final_text;
    std::string summary;
  };
  // White space is collapsed before the cut: "a  " and 300 x become "a " and 138 x, 140 characters
  // with a single space. Text that is blank after collapsing gets the same fallback as empty text.
  const Case cases[] = {
      {"", "Agent run made workspace changes"},
      {" \n\t  ", "Agent run made workspace changes"},
      {"  Fixed\tthe\n\n export   job. ", "Fixed the export job."},
      {long_text, std::string(140, 'x')},
      {"a  " + long_text, "a " + std::string(138, 'x')},
      {wide, std::string(139, 'a') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkpoint_summary(c.final_text), c.summary) << c.final_text;
    EXPECT_LE(text::char_count(checkpoint_summary(c.final_text)), kCheckpointSummaryChars);
  }
  EXPECT_EQ(checkpoint_commit_message("Fixed it"), "checkpoint: Fixed it");
}

}  // namespace
}  // namespace vessarin::brain::missions
