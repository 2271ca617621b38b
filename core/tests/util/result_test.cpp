// Result and Error: a text never becomes an Error, nor a success value,
// without being written out as one.
#include "util/result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace vessarin {
namespace {

// Error's text constructors are explicit.
static_assert(!std::is_convertible_v<const char*, Error>);
static_assert(!std::is_convertible_v<std::string, Error>);
static_assert(std::is_constructible_v<Error, const char*>);
static_assert(std::is_constructible_v<Error, std::string>);

// So a text is not an error result by accident...
static_assert(!std::is_convertible_v<const char*, Status>);
static_assert(!std::is_convertible_v<std::string, Status>);
static_assert(!std::is_convertible_v<const char*, Result<int>>);
// ...and not a successful `true` either.
static_assert(!std::is_convertible_v<const char*, Result<bool>>);
static_assert(!std::is_convertible_v<char*, Result<bool>>);
static_assert(!std::is_convertible_v<const int*, Result<bool>>);
static_assert(std::is_convertible_v<bool, Result<bool>>);
static_assert(std::is_convertible_v<Error, Result<bool>>);
// A text result still takes a text value.
static_assert(std::is_convertible_v<std::string, Result<std::string>>);

Result<bool> refuse(bool fail) {
  if (fail) return Error("refused");
  return true;
}

TEST(Result, WrittenOutErrorsAreErrors) {
  auto failed = refuse(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "refused");
  EXPECT_EQ(failed.error().kind, ErrorKind::Other);
  auto passed = refuse(false);
  ASSERT_TRUE(passed.ok());
  EXPECT_TRUE(*passed);
  Status status = Error(ErrorKind::NotFound, "gone", 2);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().os_code, 2);
}

}  // namespace
}  // namespace vessarin
