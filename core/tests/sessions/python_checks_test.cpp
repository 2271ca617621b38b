// Independent checks of the chat wire forms with Python 3 (a peer program):
// its json module reads every golden file, and its hash() of bytes, which
// under PYTHONHASHSEED=0 is SipHash-1-3 with both keys zero, recomputes the
// synthetic tool ids.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.hpp"
#include "sessions/transcript.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"
#include "util/siphash.hpp"

namespace vessarin::sessions {
namespace {

platform::ProcessResult run_python(const std::string& script, const std::string& input = {}) {
  platform::ProcessSpec spec;
  spec.argv = {"python3", "-c", script};
  spec.env.set["PYTHONHASHSEED"] = "0";
  spec.stdin_payload = input;
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : platform::ProcessResult{};
}

// Reads each golden file with object_pairs_hook: no key may repeat, every
// event file is one line {"type", "data"} with a known name, and writing the
// value back in the order read gives the file byte for byte (so the order
// of keys in the file is the order Python saw, and nothing else is there).
constexpr const char* kGoldenScript = R"PY(
import json, os, sys
names = ["RunStart","Text","Reasoning","ToolStart","ToolDone","SubProgress","AskUser","AskResolved","Notice",
 "Image","OpenWorkspace","Dispatch","AppControl","DispatchCard","CampaignCard","Hook","ModelSelected","Mode",
 "Models","Roster","SlashCatalog","FileIndex","ReasoningEffort","DeviceAuthorization",
 "DeviceAuthorizationComplete","ProviderAuthStatus","Board","Traffic","BgJobs","Projects","Sessions","Queue",
 "SourceControl","FileDiff","Progress","Draft","McpHub","Attention","Usage","ContextBreakdown","MemoryStrength",
 "History","RemoteHistory","Mission","Todos","Recalled","Handoff","Progression","End","Error"]
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key in %r" % keys)
    return dict(items)
root = sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip()
seen = 0
for sub in ("events", "records"):
    folder = os.path.join(root, sub)
    for name in sorted(os.listdir(folder)):
        text = open(os.path.join(folder, name), encoding="utf-8").read()
        value = json.loads(text, object_pairs_hook=pairs)
        if sub == "events":
            assert list(value.keys()) == ["type", "data"], name
            assert value["type"] + ".json" == name, name
            assert value["type"] in names, name
            again = json.dumps(value, ensure_ascii=False, separators=(",", ":")) + "\n"
        else:
            again = json.dumps(value, ensure_ascii=False, indent=2) + "\n"
        if again != text:
            raise ValueError("%s/%s reads differently:\n%s" % (sub, name, again))
        seen += 1
missing = [n for n in names if not os.path.exists(os.path.join(root, "events", n + ".json"))]
assert not missing, missing
print(seen)
)PY";

TEST(PythonChecks, GoldenFilesReadInOrderWithoutRepeatedKeys) {
  REQUIRE_PEER("python3");
  const auto root = vessarin::testing::source_dir() / "core/tests/sessions/golden";
  auto r = run_python(kGoldenScript, root.string() + "\n");
  ASSERT_TRUE(r.success()) << r.stderr_text;
  EXPECT_GE(std::stoi(r.stdout_text), 50) << r.stdout_text;
}

// Python's hash() of the bytes a synthetic id is made from; the result's
// first 256 characters are cut by Python itself.
constexpr const char* kHashScript = R"PY(
import sys, json
for line in sys.stdin:
    name, summary, result = json.loads(line)
    data = (name.encode() + b"\xff" + summary.encode() + b"\xff" + result[:256].encode() + b"\xff"
            + len(result.encode()).to_bytes(8, "little"))
    print("synth_%016x" % (hash(data) & 0xFFFFFFFFFFFFFFFF))
)PY";

TEST(PythonChecks, SyntheticIdsEqualPythonHash) {
  REQUIRE_PEER("python3");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9\xe2\x86\x92";
  const std::vector<std::array<std::string, 3>> inputs = {
      {"", "", ""},
      {"Read", "Read src/main.cpp", "int main() {}"},
      {"Bash", "cargo test", std::string(5000, 'x')},
      {"Grep", "Grep \xe2\x86\x92 TODO", wide},
      {"Delegate", "Delegate \xe2\x86\x92 Scout: map", "\xf0\x9f\x98\x80 done"},
  };
  std::string input;
  for (const auto& in : inputs) input += Json::array({in[0], in[1], in[2]}).dump() + "\n";
  auto r = run_python(kHashScript, input);
  ASSERT_TRUE(r.success()) << r.stderr_text;
  std::stringstream lines(r.stdout_text);
  for (const auto& in : inputs) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(synth_tool_id(in[0], in[1], in[2]), line) << in[1];
  }
}

// Python hashes empty bytes to 0 by its own rule, so the empty input is
// checked against the SipHash-1-3 value with zero keys instead (taken from a
// separate implementation of the algorithm).
TEST(PythonChecks, EmptyInputHasTheReferenceValue) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
}

}  // namespace
}  // namespace vessarin::sessions
