#include <gtest/gtest.h>

#include <string>

#include "jobs/job_output.hpp"

namespace vessarin::jobs {
namespace {

const std::string kEuro = "\xE2\x82\xAC";  // €, three bytes
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(JobOutput, CharacterSplitAcrossReadsStaysWhole) {
  JobOutput out;
  out.append(JobStream::Stdout, "price: \xE2\x82");
  EXPECT_EQ(out.whole(), "price: ");
  out.append(JobStream::Stdout, "\xAC!");
  EXPECT_EQ(out.whole(), "price: " + kEuro + "!");
}

TEST(JobOutput, StreamsDecodeSeparatelyWhileInterleaving) {
  JobOutput out;
  out.append(JobStream::Stdout, "a\xF0\x9F");
  out.append(JobStream::Stderr, "E\xE2");
  out.append(JobStream::Stdout, "\x98\x80" "b");
  out.append(JobStream::Stderr, "\x82\xAC");
  EXPECT_EQ(out.whole(), "aE\xF0\x9F\x98\x80" "b" + kEuro);
}

TEST(JobOutput, InvalidBytesBecomeReplacementCharacters) {
  JobOutput out;
  out.append(JobStream::Stdout, "x\xFFy");
  EXPECT_EQ(out.whole(), "x" + kReplacement + "y");
}

TEST(JobOutput, DanglingPartialIsFlushedAtTheEnd) {
  JobOutput out;
  out.append(JobStream::Stdout, "end\xE2\x82");
  out.finish();
  EXPECT_EQ(out.whole(), "end" + kReplacement);
}

TEST(JobOutput, KeepsExactlyTheCapThenTheMarkerOnce) {
  JobOutput out;
  const std::string chunk(8192, 'a');
  std::size_t sent = 0;
  while (sent < 300000) {
    const std::size_t n = std::min<std::size_t>(chunk.size(), 300000 - sent);
    out.append(sent % 2 ? JobStream::Stderr : JobStream::Stdout, std::string_view(chunk).substr(0, n));
    sent += n;
  }
  out.finish();
  EXPECT_TRUE(out.capped());
  EXPECT_EQ(out.whole(), std::string(kJobOutputCapBytes, 'a') + "\n[output capped]");
}

TEST(JobOutput, CharacterCutByTheCapIsDroppedNotBroken) {
  JobOutput out;
  out.append(JobStream::Stdout, std::string(kJobOutputCapBytes - 1, 'a'));
  out.append(JobStream::Stdout, kEuro + "tail");
  EXPECT_EQ(out.whole(), std::string(kJobOutputCapBytes - 1, 'a') + "\n[output capped]");
}

TEST(JobOutput, UnreadTextIsReturnedOnce) {
  JobOutput out;
  out.append(JobStream::Stdout, "one\n");
  EXPECT_EQ(out.unread(), "one\n");
  EXPECT_EQ(out.take_unread(), "one\n");
  EXPECT_EQ(out.take_unread(), "");
  out.append(JobStream::Stdout, "two\n");
  EXPECT_EQ(out.take_unread(), "two\n");
  EXPECT_EQ(out.whole(), "one\ntwo\n");
}

TEST(JobOutput, TailStartsOnACharacterBoundary) {
  JobOutput out;
  out.append(JobStream::Stdout, kEuro + kEuro);
  EXPECT_EQ(out.tail(4), kEuro);
  EXPECT_EQ(out.tail(100), kEuro + kEuro);
}

}  // namespace
}  // namespace vessarin::jobs
