// A Title header as the ntfy side reads it: RFC 2047 encoded words decoded
// by Python's mail header decoder (the test needs python3).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.hpp"

namespace vessarin::agent::phone_notify::test {

inline std::string python_decoded_title(const std::string& header) {
  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c",
               "import sys\n"
               "from email.header import decode_header, make_header\n"
               "sys.stdout.buffer.write(str(make_header(decode_header(sys.argv[1]))).encode('utf-8'))\n",
               header};
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  EXPECT_TRUE(result && result->success()) << (result ? result->stderr_text : result.error().message);
  return result ? result->stdout_text : std::string();
}

}  // namespace vessarin::agent::phone_notify::test
