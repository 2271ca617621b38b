// The image's Node confirms which manifest fixtures are well-formed JSON:
// every refusal the outcomes list as "refuses" is the manifest reader's own,
// never a syntax error in disguise, and every "malformed" fixture is one
// that a JSON reader refuses too.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "extensions/manifest_fixtures.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "util/json.hpp"

namespace vessarin::extensions {
namespace {

// Prints {"<file>": true|false} for every .json file of the folder: whether
// its bytes are UTF-8 (a byte-order mark kept as text) that JSON.parse takes.
constexpr const char* kWellFormedScript = R"(
const fs = require('fs');
const path = require('path');
const dir = process.argv[1];
const out = {};
for (const file of fs.readdirSync(dir).sort()) {
  if (!file.endsWith('.json')) continue;
  const bytes = fs.readFileSync(path.join(dir, file));
  try {
    JSON.parse(new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes));
    out[file] = true;
  } catch (e) {
    out[file] = false;
  }
}
process.stdout.write(JSON.stringify(out));
)";

TEST(ExtensionManifestFixtures, NodeAgreesWhichAreWellFormedJson) {
  REQUIRE_PEER("node");
  platform::ProcessSpec spec;
  spec.argv = {"node", "-e", kWellFormedScript, testing::fixture_dir().string()};
  spec.timeout = std::chrono::seconds(60);
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(run->success()) << run->stderr_text;
  auto verdicts = json::parse(run->stdout_text);
  ASSERT_TRUE(verdicts) << run->stdout_text;

  const auto outcomes = testing::fixture_outcomes();
  ASSERT_EQ(verdicts->size(), outcomes.size());
  for (const auto& c : outcomes) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(verdicts->contains(c.file));
    EXPECT_EQ((*verdicts)[c.file].get<bool>(), c.kind != "malformed");
  }
}

}  // namespace
}  // namespace vessarin::extensions
