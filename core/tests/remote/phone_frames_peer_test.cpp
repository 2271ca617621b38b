// The phone golden file read by the phone's own kind of reader and by an
// independent one: Node's JSON.parse takes every line, and Python's json
// module (with object_pairs_hook) finds no repeated key, reads each object's
// keys in the order listed here (written down from the phone format's
// description, independently of the C++ field lists, with the keys the phone
// form may leave out) and writes every line back byte for byte.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"

namespace vessarin::remote {
namespace {

// The same file that PhoneGolden compares and rewrites. It is only read here, so after an update
// these tests judge the new lines. A string, because it is passed as a command-line argument.
std::string golden_file() {
  return (vessarin::testing::source_dir() / "core/tests/remote/golden/phone_frames.jsonl").string();
}

// Runs a peer with the given arguments. If that cannot be done, the failure is recorded here and
// an empty result is returned, so no error is dereferenced. A result that is ok tells nothing of
// the script's verdict: a script that rejects a line still ran, so the callers check success()
// themselves.
platform::ProcessResult run(std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  // Bounds the run, so that a peer that hangs cannot hold up the tests for good.
  spec.timeout = std::chrono::seconds(60);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : platform::ProcessResult{};
}

// check() lists the keys an object must have, skipping one only if it is both absent and allowed
// to be, then wants exactly that list in that order. A CampaignCard may thus end after kind, but
// one without title fails, as does one with an unknown key. pairs() sees the keys before a dict
// would merge repeated ones. The last comparison holds the writer to Python's own spelling of
// numbers, to unescaped non-ASCII text and to no spaces between tokens. A new event needs its keys
// here, or it is reported as unknown.
constexpr const char* kPythonScript = R"PY(
import json, sys
K = lambda text: text.split()
roster = K("id displayName class color level bar avatarUrl idleAvatarUrl executeAvatarUrl errorAvatarUrl")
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
 "ContextBreakdown": K("sections total_tokens"), "MemoryStrength": K("strength"), "RemoteHistory": K("root items"),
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
text_events = set(K("Text Reasoning Notice ModelSelected Mode Error"))
# The keys the phone form leaves out when they have no value (or are false).
may_omit = {
 "RunStart": {"established"}, "CampaignCard": {"status", "placement", "promote_is_merge"},
 "DeviceAuthorization": {"verification_uri_complete"},
 "BgJobs": {"exit", "readiness", "awaits_active_session"},
}
nested = {
 ("RunStart", "agent"): roster, ("Queue", "running"): queue_entry, ("Queue", "drafts"): queue_entry,
 ("Progress", "stats"): K("changesTotal features fixes refactors docs missionsCompleted levelUps memories skills brainLevel topSkillLevel peakReliability dayStreak onboardingDone activeDays"),
 ("Progress", "achievements"): K("id title desc iconKey value tiersReached totalTiers tierLabel nextThreshold earnedAt"),
 ("McpHub", "servers"): K("name enabled transport detail secret_refs missing tools"),
 ("McpHub", "secrets"): K("name set"), ("ContextBreakdown", "sections"): K("label tokens detail"),
 ("Progression", "learned"): K("kind summary"),
}
def check(obj, keys, where, omit=()):
    if not isinstance(obj, dict):
        raise ValueError("%s: not an object" % where)
    want = [k for k in keys if k in obj or k not in omit]
    if list(obj.keys()) != want:
        raise ValueError("%s: keys %r, expected %r" % (where, list(obj.keys()), want))
def check_event(event, where):
    check(event, K("type data"), where)
    t, data = event["type"], event["data"]
    omit = may_omit.get(t, set())
    if t in data_keys:
        check(data, data_keys[t], where, omit)
        for (owner, key), keys in nested.items():
            if owner == t:
                for item in (data[key] if isinstance(data[key], list) else [data[key]]):
                    check(item, keys, where + ":" + key)
        if t == "Queue":
            for entry in data["running"] + data["drafts"]:
                if not isinstance(entry["images"], int):
                    raise ValueError(where + ": a queue entry's images is not a count")
    elif t in element_keys:
        if not isinstance(data, list):
            raise ValueError(where + ": not a list")
        for item in data:
            check(item, element_keys[t], where, omit)
            if t == "Attention" and item["target"] is not None:
                check(item["target"], K("kind id"), where + ":target")
    elif t == "History":
        for m in data:
            if "Assistant" in m:
                check(m["Assistant"], K("content tool_calls"), where)
                for c in m["Assistant"]["tool_calls"]:
                    check(c, K("id name arguments caller"), where + ":call", {"caller"})
                    if "caller" in c and c["caller"] is None:
                        raise ValueError(where + ": a caller written as null")
    elif t in text_events:
        if not isinstance(data, str):
            raise ValueError(where + ": not a text")
    else:
        raise ValueError(where + ": unknown event " + t)
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key in %r" % keys)
    return dict(items)
seen = {}
for number, line in enumerate(open(sys.argv[1], encoding="utf-8").read().splitlines(), 1):
    where = "line %d" % number
    value = json.loads(line, object_pairs_hook=pairs)
    t = value.get("type")
    if t == "Event":
        check(value, K("type data"), where)
        check_event(value["data"], where + " " + value["data"]["type"])
    elif t == "Hello":
        check(value, K("type data"), where)
        check(value["data"], K("protocol transports project vapid"), where, {"project", "vapid"})
        if value["data"]["protocol"] != 1 or value["data"]["transports"] != ["direct"]:
            raise ValueError(where + ": not protocol 1 over direct")
    elif t == "Pong":
        check(value, K("type"), where)
    else:
        raise ValueError(where + ": unknown frame")
    if json.dumps(value, ensure_ascii=False, separators=(",", ":")) != line:
        raise ValueError(where + " reads differently")
    seen[t] = seen.get(t, 0) + 1
print(seen.get("Event", 0), seen.get("Hello", 0), seen.get("Pong", 0))
)PY";

TEST(PhoneGoldenPeers, PythonReadsKeysInOrderWithoutRepeats) {
  REQUIRE_PEER("python3");
  // With -c Python puts "-c" itself in sys.argv[0], so the golden file's path is sys.argv[1].
  auto r = run({"python3", "-c", kPythonScript, golden_file()});
  // An exception raised in the script ends Python with a failing status and prints its message to
  // stderr. That message names the line of the golden file, hence its place in the failure.
  ASSERT_TRUE(r.success()) << r.stderr_text;
  // Events, hellos and pongs, 55 lines in all, with the newline that print adds. The counts keep
  // an empty or shortened file from passing, since the script would find nothing wrong in it. A
  // sample added or removed changes them here and in the Node test.
  EXPECT_EQ(r.stdout_text, "50 4 1\n");
}

// Splitting at newlines leaves an empty piece after the last one, which the filter drops. The null
// check is needed because typeof null is "object" in JavaScript. Only an Event's data is looked
// into, as a Pong has none. JSON.parse silently keeps the last of two repeated keys, so finding
// repeats is left to the Python script.
constexpr const char* kNodeScript = R"JS(
const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n").filter((l) => l !== "");
const counts = {};
for (const line of lines) {
  const frame = JSON.parse(line);
  if (typeof frame !== "object" || frame === null || typeof frame.type !== "string") throw new Error(line);
  if (frame.type === "Event" && typeof frame.data.type !== "string") throw new Error(line);
  counts[frame.type] = (counts[frame.type] || 0) + 1;
}
console.log(counts.Event, counts.Hello, counts.Pong);
)JS";

// Shows that JavaScript's parser accepts each line and finds the type fields there; the order of
// keys and the exact bytes are not looked at.
TEST(PhoneGoldenPeers, NodeParsesEveryLine) {
  REQUIRE_PEER("node");
  // With -e there is no script path in process.argv, so the first argument after the program is
  // process.argv[1], the same index as in Python.
  auto r = run({"node", "-e", kNodeScript, golden_file()});
  // A line that does not parse, or the Error thrown with the offending line as its message, ends
  // Node with a failing status and appears on stderr.
  ASSERT_TRUE(r.success()) << r.stderr_text;
  // console.log puts spaces between its values and a newline after them, so the text is the same
  // as Python's. A kind of frame missing from the file would print as undefined, not 0.
  EXPECT_EQ(r.stdout_text, "50 4 1\n");
}

}  // namespace
}  // namespace vessarin::remote
