/*
 * Checks the parameters that initialize_params builds for a language server's initialize request,
 * first as exact bytes and then member by member. The byte checks go through json::dump_compact,
 * and one of them compares with a stored text that golden loads. That test passes a fixed
 * ClientIdentity, because the process id and version would otherwise vary between runs and builds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "lsp/initialize.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

namespace vessarin::lsp {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(vessarin::testing::source_dir() / "core/tests/lsp/golden" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The comparison is exact, so a newline at the end of the golden file would fail it if it were
  // not trimmed here.
  return std::string(text::trim_end(out.str()));
}

TEST(InitializeParams, WritesTheGoldenBytes) {
  const Json params = initialize_params("file:///work/demo%20project", ClientIdentity{4242, "9.8.7"});
  EXPECT_EQ(json::dump_compact(params), golden("initialize_params.json"));
}

TEST(InitializeParams, TwoCallsGiveTheSameBytes) {
  const std::string first = json::dump_compact(initialize_params("file:///tmp/ws"));
  const std::string second = json::dump_compact(initialize_params("file:///tmp/ws"));
  EXPECT_EQ(first, second);
}

TEST(InitializeParams, NamesThisProcessAndPlacesTheRootVerbatim) {
  const std::string root = "file:///home/me/My%20Code/caf%C3%A9";
  const Json params = initialize_params(root);
  // No identity is passed above, so the default one has to carry the id of the running process.
  EXPECT_EQ(params["processId"], Json(static_cast<std::int64_t>(::getpid())));
  EXPECT_TRUE(params["processId"].is_number_integer());
  EXPECT_EQ(params["clientInfo"]["name"], "Vessarin");
  EXPECT_EQ(params["clientInfo"]["version"], std::string(version()));
  EXPECT_EQ(params["rootUri"], root);
  ASSERT_EQ(params["workspaceFolders"].size(), 1u);
  EXPECT_EQ(params["workspaceFolders"][0]["uri"], root);
  EXPECT_EQ(params["workspaceFolders"][0]["name"], "root") << "whatever the folder is called";

  std::vector<std::string> top;
  // Keys are gathered in iteration order, so the comparison fixes the order of the members as well
  // as their names.
  for (auto it = params.begin(); it != params.end(); ++it) top.push_back(it.key());
  EXPECT_EQ(top, (std::vector<std::string>{"processId", "clientInfo", "rootUri", "workspaceFolders", "capabilities"}));
  std::vector<std::string> groups;
  for (auto it = params["capabilities"].begin(); it != params["capabilities"].end(); ++it) groups.push_back(it.key());
  EXPECT_EQ(groups, (std::vector<std::string>{"workspace", "textDocument"}));
  EXPECT_EQ(params["capabilities"]["textDocument"]["semanticTokens"]["tokenTypes"].size(), 22u);
  EXPECT_FALSE(params["capabilities"]["textDocument"]["semanticTokens"].contains("formats"));
}

}  // namespace
}  // namespace vessarin::lsp
