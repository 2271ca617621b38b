// Parsing the JSON a reader test feeds in, with a clear failure for a typo.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string_view>

#include "util/json.hpp"

namespace vessarin::lsp::testing {

inline Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << "test input is not JSON: " << text;
  return value ? std::move(*value) : Json();
}

}  // namespace vessarin::lsp::testing
