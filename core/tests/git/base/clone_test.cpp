// Which clone URLs reach git: remote transports only, nothing git could read
// as an option or as a local or command transport.
#include "git/base/clone.hpp"

#include <gtest/gtest.h>

namespace vessarin::git {
namespace {

TEST(CloneUrl, OnlyRemoteTransportsAreAccepted) {
  // An empty result means accepted. The form without a scheme needs a user, so me@host:repo passes
  // while host:path below does not.
  const char* accepted[] = {
      "https://example.com/org/repo.git", "ssh://git@example.com/org/repo.git", "git://127.0.0.1:9418/repo",
      "git@example.com:org/repo.git",     "me@host:repo",                       "https://user@example.com/r",
  };
  for (const char* url : accepted) EXPECT_FALSE(clone_url_refusal(url)) << url;

  // Besides local paths, unencrypted web addresses and ext:: commands, this covers hosts that
  // start with a dash, which ssh could take for an option, with or without a user in front.
  // Blanks, line breaks, and an empty host or path are refused as well.
  const char* refused[] = {
      "--upload-pack=x",        "-c",                     "ext::sh -c x",          "ext::sh",
      "file:///etc",            "/etc",                   "./repo",                "repo",
      "http://example.com/r",   "ftp://example.com/r",    "host:path",             "@host:path",
      "me@host:",               "me@-oProxyCommand=x:y",  "ssh://-oProxyCommand=x/y", "ssh://me@-bad/r",
      "https://",               "a/b@host:path",          "me@host::x",            "https://ex ample.com/r",
      "https://example.com/\n", "",
  };
  for (const char* url : refused) {
    const auto why = clone_url_refusal(url);
    // Must hold before the reason is read. The message repeats the address unchanged, even when it
    // is empty or ends in a newline.
    ASSERT_TRUE(why) << url;
    EXPECT_EQ(*why, "Repository URL must be an https://, ssh://, git:// or user@host:path address (got " +
                        std::string(url) + ").");
  }
}

}  // namespace
}  // namespace vessarin::git
