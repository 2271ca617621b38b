// Every example of the CommonMark specification (0.30, the version md4c
// implements) goes through md4c into our document model and out of the
// test-only HTML writer, and must equal the expected HTML after
// normalisation; md4c's own HTML renderer is checked beside it, so a
// difference is known to be ours or the parser's.
#include <gtest/gtest.h>
#include <md4c-html.h>

#include <set>
#include <string>

#include "support/commonmark_spec.hpp"

namespace vessarin::view_model {
namespace {

// Example 171: an HTML block start condition for <textarea> that the
// specification added after md4c 0.4.8 was written.
const std::set<int> kKnownExceptions = {171};

std::string md4c_html(const std::string& text) {
  std::string out;
  md_html(
      text.data(), static_cast<MD_SIZE>(text.size()),
      [](const MD_CHAR* data, MD_SIZE size, void* user) { static_cast<std::string*>(user)->append(data, size); }, &out,
      MD_DIALECT_COMMONMARK, 0);
  return out;
}

TEST(CommonMarkConformance, EveryExampleThroughTheModelMatchesTheSpecification) {
  std::string error;
  const auto examples = testing::load_commonmark_examples(error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(examples.size(), 652u);
  std::set<int> failed;
  std::set<int> md4c_failed;
  for (const auto& ex : examples) {
    const std::string expected = testing::normalize_html(ex.html);
    const std::string ours = testing::normalize_html(testing::model_html(ex.markdown));
    if (ours != expected) {
      failed.insert(ex.number);
      if (!kKnownExceptions.count(ex.number)) {
        ADD_FAILURE() << "example " << ex.number << " (" << ex.section << ")\nmarkdown: " << ex.markdown
                      << "\nexpected: " << expected << "\nours:     " << ours;
      }
    }
    if (testing::normalize_html(md4c_html(ex.markdown)) != expected) md4c_failed.insert(ex.number);
  }
  EXPECT_EQ(failed, kKnownExceptions);
  EXPECT_EQ(md4c_failed, kKnownExceptions) << "md4c's own renderer";
}

}  // namespace
}  // namespace vessarin::view_model
