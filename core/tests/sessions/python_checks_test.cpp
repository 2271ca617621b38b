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

// Runs a script in a fresh interpreter with the input on its stdin. A failed launch is recorded
// with EXPECT and an empty result is returned, because the ASSERT macros return without a value
// and so cannot be used in a function that returns one. The exit status is not judged here;
// callers check success() themselves.
platform::ProcessResult run_python(const std::string& script, const std::string& input = {}) {
  platform::ProcessSpec spec;
  // The script travels as one argument of its own, so its quotes and newlines need no shell
  // escaping. Nothing follows it, which leaves sys.argv with the single item "-c"; that is why the
  // golden script falls back to reading its root folder from stdin.
  spec.argv = {"python3", "-c", script};
  // By default Python salts the hash of bytes with a random value per process, so without this
  // setting the recomputed ids would change from run to run.
  spec.env.set["PYTHONHASHSEED"] = "0";
  spec.stdin_payload = input;
  // Bounds the wait, so a stuck interpreter cannot hold up the test run without end.
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  // This covers only whether the process could be run. A script that raises an error still gives a
  // result here, with a failing exit status and its traceback in stderr_text.
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : platform::ProcessResult{};
}

// Reads each golden file with object_pairs_hook: no key may repeat, every
// event file is one line {"type", "data"} with a known name, writing the
// value back in the order read gives the file byte for byte, and the keys of
// every object appear in the order listed here (written down from the
// format's description, independently of the C++ field lists).
constexpr const char* kGoldenScript = R"PY(
import json, os, sys
names = ["RunStart","Text","Reasoning","ToolStart","ToolDone","SubProgress","AskUser","AskResolved","Notice",
 "Image","OpenWorkspace","Dispatch","AppControl","DispatchCard","CampaignCard","Hook","ModelSelected","Mode",
 "Models","Roster","SlashCatalog","FileIndex","ReasoningEffort","DeviceAuthorization",
 "DeviceAuthorizationComplete","ProviderAuthStatus","Board","Traffic","BgJobs","Projects","Sessions","Queue",
 "SourceControl","FileDiff","Progress","Draft","McpHub","Attention","Usage","ContextBreakdown","MemoryStrength",
 "History","RemoteHistory","Mission","Todos","Recalled","Handoff","Progression","End","Error"]
K = lambda text: text.split()
roster = K("id displayName class color level bar avatarUrl idleAvatarUrl executeAvatarUrl errorAvatarUrl")
section = K("label tokens detail")
breakdown = K("sections total_tokens")
queue_entry = K("id text images")
data_keys = {
 "RunStart": K("prompt agent established"), "ToolStart": K("id name summary"), "ToolDone": K("id ok result"),
 "SubProgress": K("id label"), "AskUser": K("id question options multi recommended"), "AskResolved": K("id"),
 "Image": K("data_url caption"), "OpenWorkspace": K("path"), "Dispatch": K("specialist task"),
 "AppControl": K("action"),
 "DispatchCard": K("id specialist title accent queued running activity synthesis files insertions deletions commits needs_you"),
 "CampaignCard": K("id title goal mission_count kind status placement promote_is_merge"),
 "Hook": K("event status detail"), "FileIndex": K("paths loading"),
 "ReasoningEffort": K("effort label supported options"),
 "DeviceAuthorization": K("provider verification_uri verification_uri_complete user_code expires_in"),
 "DeviceAuthorizationComplete": K("provider ok message"), "ProviderAuthStatus": K("provider connected"),
 "Traffic": K("writers writer_limit worktrees worktree_limit pending_merges queued_prompts pending_kickoffs pending_dispatches pending_asks background_wakeups conductor_active inflight_missions retrying_missions deferrals"),
 "Queue": K("paused running drafts"),
 "SourceControl": K("is_repo branch upstream ahead behind staged unstaged untracked conflicted error"),
 "FileDiff": K("path kind text truncated"), "Progress": K("stats achievements"),
 "Draft": K("id text images truncated image_positions"), "McpHub": K("servers secrets error"),
 "Usage": K("prompt_tokens completion_tokens total_tokens reasoning_tokens cache_read_tokens cache_creation_tokens"),
 "ContextBreakdown": breakdown, "MemoryStrength": K("strength"), "RemoteHistory": K("root items"),
 "Mission": K("id title status"), "Handoff": K("agent_id agent_name"),
 "Progression": K("agent level leveled_up bar bar_before runs mission learned"), "End": K("stop_reason"),
}
element_keys = {
 "Models": K("key group model current"), "Roster": roster, "SlashCatalog": K("trigger kind desc"),
 "Board": K("id title status deps agent campaign campaign_title"),
 "BgJobs": K("id command elapsed_secs started_unix_ms running exit readiness awaits_active_session"),
 "Projects": K("name root active running"), "Sessions": K("seq label running needs_you active console"),
 "Attention": K("id kind title source action target"), "Todos": K("text status"),
 "Recalled": K("id kind origin text flags via aliases"),
}
nested = {
 ("RunStart", "agent"): roster, ("Queue", "running"): queue_entry, ("Queue", "drafts"): queue_entry,
 ("Progress", "stats"): K("changesTotal features fixes refactors docs missionsCompleted levelUps memories skills brainLevel topSkillLevel peakReliability dayStreak onboardingDone activeDays"),
 ("Progress", "achievements"): K("id title desc iconKey value tiersReached totalTiers tierLabel nextThreshold earnedAt"),
 ("McpHub", "servers"): K("name enabled transport detail secret_refs missing tools"),
 ("McpHub", "secrets"): K("name set"), ("ContextBreakdown", "sections"): section,
 ("Progression", "learned"): K("kind summary"),
}
optional = {"established"}
def check(obj, keys, where, may_omit=()):
    assert isinstance(obj, dict), where
    want = [k for k in keys if k in obj or k not in may_omit]
    if list(obj.keys()) != want:
        raise ValueError("%s: keys %r, expected %r" % (where, list(obj.keys()), want))
def check_event(value, name):
    t, data = value["type"], value["data"]
    if t in data_keys:
        check(data, data_keys[t], name, optional)
        for (owner, key), keys in nested.items():
            if owner != t:
                continue
            for item in (data[key] if isinstance(data[key], list) else [data[key]]):
                check(item, keys, name + ":" + key)
    elif t in element_keys:
        for item in data:
            check(item, element_keys[t], name)
            if t == "Attention":
                check(item["target"], K("kind id"), name + ":target")
    elif t == "History":
        for m in data:
            if "Assistant" in m:
                check(m["Assistant"], K("content tool_calls"), name)
                for c in m["Assistant"]["tool_calls"]:
                    check(c, K("id name arguments caller"), name + ":call")
            if "Tool" in m:
                check(m["Tool"], K("tool_call_id content"), name)
    else:
        assert isinstance(data, str), name
run_record = K("model stop_reason duration_ms tokens_in tokens_out tokens_total cache_read tool_calls cost_usd approvals verify restore_seq restore_label review_first_edit compact_events compact_note")
approvals = K("approved denied rejected_edits")
verify = K("mission_id mission_title command_count ran evidence")
document = K("name contextPath source charCount lineCount text")
entry = K("role text ms checkpoint_watermark history_watermark images documents tool context_breakdown auth_recovery run_record")
def check_run_record(r, where):
    check(r, run_record, where)
    check(r["approvals"], approvals, where + ":approvals")
    check(r["verify"], verify, where + ":verify")
def check_breakdown(b, where):
    check(b, breakdown, where)
    for s in b["sections"]:
        check(s, section, where + ":section")
def check_record(value, name):
    base = name[:-5]
    if base.startswith("run_record"):
        check_run_record(value, name)
    elif base == "approval_tally":
        check(value, approvals, name)
    elif base.startswith("verify_snapshot"):
        check(value, verify, name)
    elif base == "context_section":
        check(value, section, name)
    elif base == "context_breakdown":
        check_breakdown(value, name)
    elif base.startswith("document"):
        check(value, document, name, {"text"})
    elif base == "transcript":
        for e in value:
            check(e, entry, name, set(entry) - {"role", "text"})
            for d in e.get("documents", []):
                check(d, document, name + ":document", {"text"})
            if "tool" in e:
                check(e["tool"], K("id name summary result ok ms"), name + ":tool")
            if "context_breakdown" in e:
                check_breakdown(e["context_breakdown"], name)
            if "run_record" in e:
                check_run_record(e["run_record"], name)
    elif base == "provider_messages":
        shapes = {"system": K("role content"), "user": K("role content"), "tool": K("role tool_call_id content"),
                  "opaque": K("role item"), "assistant": K("role content tool_calls")}
        for m in value:
            check(m, shapes[m["role"]], name, {"tool_calls"} if m["role"] == "assistant" else ())
            for c in m.get("tool_calls", []):
                check(c, K("id name arguments"), name + ":call")
    else:
        raise ValueError("no key list for " + name)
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
            check_event(value, name)
            again = json.dumps(value, ensure_ascii=False, separators=(",", ":")) + "\n"
        else:
            check_record(value, name)
            again = json.dumps(value, ensure_ascii=False, indent=2) + "\n"
        if again != text:
            raise ValueError("%s/%s reads differently:\n%s" % (sub, name, again))
        seen += 1
missing = [n for n in names if not os.path.exists(os.path.join(root, "events", n + ".json"))]
assert not missing, missing
print(seen)
)PY";

// The script compares against key lists of its own, so a change to the wire form has to be made
// there as well as in the golden files. A new event kind needs an entry in names, and a key list
// too unless its data is a plain string; a new kind of record needs a branch in check_record,
// which otherwise raises "no key list for". Key order counts: a field moved within an object fails
// the check even if its value is the same.
TEST(PythonChecks, GoldenFilesReadInOrderWithoutRepeatedKeys) {
  REQUIRE_PEER("python3");
  // The script looks for two subfolders here, events and records. Event files must be compact JSON
  // on one line and records must be indented by two spaces, both ending in one newline, because
  // the script writes each value back in that layout and compares the whole text.
  const auto root = vessarin::testing::source_dir() / "core/tests/sessions/golden";
  // The newline ends the one line that the script reads with readline(); it then strips the line
  // to get the folder.
  auto r = run_python(kGoldenScript, root.string() + "\n");
  // The script stops at the first problem with an uncaught exception, so Python exits with a
  // failure status. The traceback in stderr_text usually names the file, and the files after it in
  // sorted order have not been checked yet.
  ASSERT_TRUE(r.success()) << r.stderr_text;
  // The script prints the number of files it read. It lists 50 event names and demands a file for
  // each, so 50 is the least a full pass can print, and the records come on top. stoi stops at the
  // trailing newline of the output.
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

// Recomputes each id from the layout that synth_tool_id must follow: name, summary and the first
// 256 characters of the result, each followed by the byte ff, then the full result's length in
// bytes as 8 little-endian bytes. As ff never occurs in UTF-8, the fields cannot run into each
// other. The separators and the length are there whatever the fields hold, so the hashed data is
// never empty. Python's hash is signed, and the mask turns it into the unsigned 64-bit value that
// is printed.
TEST(PythonChecks, SyntheticIdsEqualPythonHash) {
  REQUIRE_PEER("python3");
  std::string wide;
  // Each round adds é with 2 bytes and an arrow with 3, so the result has 600 characters in 1500
  // bytes. The cut at 256 characters keeps 128 pairs, or 640 bytes. A cut at 256 bytes would end
  // after 51 pairs and half an é, and give another id.
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9\xe2\x86\x92";
  // The long ASCII result is cut to 256 characters while its length still enters the hash as 5000,
  // so results that share a beginning but differ in length hash different data. The last row
  // starts with a character of 4 bytes.
  const std::vector<std::array<std::string, 3>> inputs = {
      {"", "", ""},
      {"Read", "Read src/main.cpp", "int main() {}"},
      {"Bash", "cargo test", std::string(5000, 'x')},
      {"Grep", "Grep \xe2\x86\x92 TODO", wide},
      {"Delegate", "Delegate \xe2\x86\x92 Scout: map", "\xf0\x9f\x98\x80 done"},
  };
  std::string input;
  // The script parses stdin line by line, so each triple has to stay on one line of JSON; a
  // newline inside a field must be escaped, not written raw.
  for (const auto& in : inputs) input += Json::array({in[0], in[1], in[2]}).dump() + "\n";
  auto r = run_python(kHashScript, input);
  ASSERT_TRUE(r.success()) << r.stderr_text;
  std::stringstream lines(r.stdout_text);
  // Inputs and output lines are paired by position alone, so the script must print exactly one id
  // per triple and in the same order.
  for (const auto& in : inputs) {
    std::string line;
    // If the output has fewer lines than there are inputs, the test ends here instead of comparing
    // against an empty line.
    ASSERT_TRUE(std::getline(lines, line));
    // getline has removed the newline, so the two strings must be equal in full: "synth_" and 16
    // lowercase hex digits with leading zeros kept, 22 characters in all. The summary is printed
    // on a mismatch to show which row failed.
    EXPECT_EQ(synth_tool_id(in[0], in[1], in[2]), line) << in[1];
  }
}

// Python hashes empty bytes to 0 by its own rule, so the empty input is
// checked against the SipHash-1-3 value with zero keys instead (taken from a
// separate implementation of the algorithm).
TEST(PythonChecks, EmptyInputHasTheReferenceValue) {
  // This tests siphash13 directly, without a Python process, and so still checks the hash where no
  // interpreter is installed. An empty message still passes through one padded block and the final
  // rounds, so the algorithm gives a full 64-bit value where Python would answer 0.
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
}

}  // namespace
}  // namespace vessarin::sessions
