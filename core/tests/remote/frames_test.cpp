// The desktop's frames to a phone: exact texts of the cases the phone's page
// depends on, the golden file of one line per frame, the keys in which the
// phone form differs from the desktop form of the same event, and floats
// that read back to the same bits. After an intended change, rewrite the
// golden file with
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_remote_tests --gtest_filter='PhoneGolden*'
// and review the difference; phone_frames_peer_test.cpp reads it again with
// Python and Node.
#include "remote/frames.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "phone_samples.hpp"
#include "support/test_env.hpp"

namespace vessarin::remote {
namespace {

using namespace agent;

// Wraps the event in an Event frame and gives the text write_server_frame makes of it. A failed
// write is recorded here with its message and comes back as an empty string, so the caller's
// comparison fails as well and no error result is dereferenced.
std::string frame_text(AgentEvent event) {
  // The event is a parameter by value and is moved into the frame, so a caller can hand over a
  // const table entry and still have it afterwards.
  auto text = write_server_frame(Event{std::move(event)});
  EXPECT_TRUE(text.ok()) << text.error().message;
  return text ? *text : std::string();
}

std::string event_frame(const std::string& type, const std::string& data) {
  return R"({"type":"Event","data":{"type":")" + type + R"(","data":)" + data + "}}";
}

// The agent of both RunStart cases, whose expected texts spell out these ten values. A change here
// must be made there too. The bar is 0.5 because a float holds that exactly.
RosterEntry agent_card() { return RosterEntry{"a", "A", "scout", "#fff", 1, 0.5f, "", "", "", ""}; }

// A project of nullopt and an empty second argument to make_hello leave their keys out of the text
// instead of writing null or "". That is why make_hello(std::nullopt, "") must give the same text
// as a plain Hello{}.
TEST(PhoneFrames, HelloTexts) {
  struct Case {
    Hello hello;
    const char* text;
  } cases[] = {
      {Hello{}, R"({"type":"Hello","data":{"protocol":1,"transports":["direct"]}})"},
      {make_hello(std::nullopt, ""), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"]}})"},
      {make_hello(std::string("site"), ""),
       R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"site"}})"},
      {make_hello(std::nullopt, "BKey"), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"vapid":"BKey"}})"},
      {make_hello(std::string("site"), "BKey"),
       R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"site","vapid":"BKey"}})"},
      // A project name that is not valid UTF-8 is still greeted, with U+FFFD.
      {make_hello(std::string("s\xff"), ""),
       "{\"type\":\"Hello\",\"data\":{\"protocol\":1,\"transports\":[\"direct\"],\"project\":\"s\xef\xbf\xbd\"}}"},
  };
  for (const auto& c : cases) {
    // Each greeting is made in two ways, through the general frame writer and through hello_text,
    // and both must give the same bytes. The ASSERT ends the test before a failed result could be
    // dereferenced.
    auto text = write_server_frame(c.hello);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(hello_text(c.hello), c.text);
  }
  // A pong has no "data" key at all, not even an empty one.
  EXPECT_EQ(kPongText, R"({"type":"Pong"})");
}

// Pins the choice between a key written as null and a key left out, which differs from event to
// event: AskUser without a recommendation still has "recommended":null, while a CampaignCard
// without a status has no "status" key.
TEST(PhoneFrames, ExactEventTexts) {
  struct Case {
    const char* what;
    AgentEvent event;
    // A std::string, unlike the const char* of the hello cases, because most of these texts are
    // put together by event_frame at run time.
    std::string text;
  };
  // Some literals are split in two, as in "a\xff" "b", because a hex escape takes every hex digit
  // that follows: written together, \xffb would be read as one number too large for a char. Bytes
  // such as \xc3\xa9 need escapes and so stand in ordinary literals, since a raw string would keep
  // the backslashes. The initialisers are positional, so a field added to or moved within an event
  // struct shifts the values here.
  const Case cases[] = {
      {"empty text", ev::Text{""}, R"({"type":"Event","data":{"type":"Text","data":""}})"},
      {"control characters escaped, the rest as UTF-8", ev::Notice{"a\"\\\n\x01\xc3\xa9"},
       event_frame("Notice", "\"a\\\"\\\\\\n\\u0001\xc3\xa9\"")},
      {"invalid UTF-8 in a text becomes U+FFFD", ev::Text{"a\xff" "b"}, event_frame("Text", "\"a\xef\xbf\xbd" "b\"")},
      {"no recommended option", ev::AskUser{"q", "Go?", {}, false, std::nullopt},
       event_frame("AskUser", R"({"id":"q","question":"Go?","options":[],"multi":false,"recommended":null})")},
      {"a first run start has only prompt and agent", ev::RunStart{"p", agent_card(), false},
       event_frame("RunStart", R"({"prompt":"p","agent":{"id":"a","displayName":"A","class":"scout","color":"#fff","level":1,"bar":0.5,"avatarUrl":"","idleAvatarUrl":"","executeAvatarUrl":"","errorAvatarUrl":""}})")},
      {"an established run start says so", ev::RunStart{"p", agent_card(), true},
       event_frame("RunStart", R"({"prompt":"p","agent":{"id":"a","displayName":"A","class":"scout","color":"#fff","level":1,"bar":0.5,"avatarUrl":"","idleAvatarUrl":"","executeAvatarUrl":"","errorAvatarUrl":""},"established":true})")},
      {"campaign card without status, placement or merge flag",
       ev::CampaignCard{"c", "T", "G", 2, "create", std::nullopt, std::nullopt, std::nullopt},
       event_frame("CampaignCard", R"({"id":"c","title":"T","goal":"G","mission_count":2,"kind":"create"})")},
      {"campaign card with all three",
       ev::CampaignCard{"c", "T", "G", 2, "ready_for_review", std::string("review"), std::string("rail"), true},
       event_frame("CampaignCard", R"({"id":"c","title":"T","goal":"G","mission_count":2,"kind":"ready_for_review","status":"review","placement":"rail","promote_is_merge":true})")},
      {"assistant message without text or calls", ev::History{{ChatMessage::assistant(std::nullopt)}},
       event_frame("History", R"([{"Assistant":{"content":null,"tool_calls":[]}}])")},
      {"tool calls with and without a caller",
       ev::History{{ChatMessage::assistant(std::string("t"), {ToolCall{"c1", "Read", "{}", std::nullopt},
                                                             ToolCall{"c2", "Grep", "{}", std::string("{}")}})}},
       event_frame("History", R"([{"Assistant":{"content":"t","tool_calls":[{"id":"c1","name":"Read","arguments":"{}"},{"id":"c2","name":"Grep","arguments":"{}","caller":"{}"}]}}])")},
      {"dismiss guide", ev::AppControl{app_action::DismissGuide{}}, event_frame("AppControl", R"({"action":"DismissGuide"})")},
      {"open panel", ev::AppControl{app_action::OpenPanel{"git"}}, event_frame("AppControl", R"({"action":{"OpenPanel":"git"}})")},
      {"empty to-do list", ev::Todos{}, event_frame("Todos", "[]")},
      {"no reasoning tokens", ev::Usage{TokenUsage{1, 2, 3, std::nullopt, 0, 0}},
       event_frame("Usage", R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"reasoning_tokens":null,"cache_read_tokens":0,"cache_creation_tokens":0})")},
      {"empty roster", ev::Roster{}, event_frame("Roster", "[]")},
      {"empty queue", ev::Queue{}, event_frame("Queue", R"({"paused":false,"running":[],"drafts":[]})")},
      {"queue entries carry their number of images",
       ev::Queue{true, {{3, "next", {"data:a", "data:b"}}}, {{4, "later", {}}}},
       event_frame("Queue", R"({"paused":true,"running":[{"id":3,"text":"next","images":2}],"drafts":[{"id":4,"text":"later","images":0}]})")},
      {"attention item without a target and a target without an id",
       ev::Attention{{{"i1", "ask", "T", "chat", "Open", std::nullopt},
                      {"i2", "ask", "U", "chat", "Open", AttentionTarget{"chat", std::nullopt}}}},
       event_frame("Attention", R"([{"id":"i1","kind":"ask","title":"T","source":"chat","action":"Open","target":null},{"id":"i2","kind":"ask","title":"U","source":"chat","action":"Open","target":{"kind":"chat","id":null}}])")},
      {"a folder that is no repository",
       ev::SourceControl{false, std::nullopt, std::nullopt, 0, 0, {}, {}, {}, {}, std::nullopt},
       event_frame("SourceControl", R"({"is_repo":false,"branch":null,"upstream":null,"ahead":0,"behind":0,"staged":[],"unstaged":[],"untracked":[],"conflicted":[],"error":null})")},
      {"a running job, a finished one waiting for the session",
       ev::BgJobs{{{1, "npm run dev", 5, 1000, true, std::nullopt, std::nullopt, false},
                   {2, "make", 9, 2000, false, -1, std::string("ready"), true}}},
       event_frame("BgJobs", R"([{"id":1,"command":"npm run dev","elapsed_secs":5,"started_unix_ms":1000,"running":true},{"id":2,"command":"make","elapsed_secs":9,"started_unix_ms":2000,"running":false,"exit":-1,"readiness":"ready","awaits_active_session":true}])")},
      {"projects always carry running", ev::Projects{{{"p", "/p", true, std::nullopt}}},
       event_frame("Projects", R"([{"name":"p","root":"/p","active":true,"running":null}])")},
      {"device sign-in without and with the completed link",
       ev::DeviceAuthorization{"grok", "https://x.invalid/d", std::nullopt, "AB-CD", 600},
       event_frame("DeviceAuthorization", R"({"provider":"grok","verification_uri":"https://x.invalid/d","user_code":"AB-CD","expires_in":600})")},
      {"device sign-in with the completed link",
       ev::DeviceAuthorization{"grok", "https://x.invalid/d", std::string("https://x.invalid/d?c=1"), "AB-CD", 600},
       event_frame("DeviceAuthorization", R"({"provider":"grok","verification_uri":"https://x.invalid/d","verification_uri_complete":"https://x.invalid/d?c=1","user_code":"AB-CD","expires_in":600})")},
      {"top tier and a reliability that is not finite",
       ev::Progress{ProgressStats{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
                    {{"a", "A", "d", "star", 9, 3, 3, "Gold", std::nullopt, std::string("2026-01-01")}}},
       event_frame("Progress", R"({"stats":{"changesTotal":0,"features":0,"fixes":0,"refactors":0,"docs":0,"missionsCompleted":0,"levelUps":0,"memories":0,"skills":0,"brainLevel":1,"topSkillLevel":1,"peakReliability":null,"dayStreak":0,"onboardingDone":0,"activeDays":0},"achievements":[{"id":"a","title":"A","desc":"d","iconKey":"star","value":9,"tiersReached":3,"totalTiers":3,"tierLabel":"Gold","nextThreshold":null,"earnedAt":"2026-01-01"}]})")},
      {"remote history items", ev::RemoteHistory{"/p", {agent::remote::User{"hi"}, agent::remote::Action{"Read", "Read a", "ok", true}}},
       event_frame("RemoteHistory", R"({"root":"/p","items":[{"User":"hi"},{"Action":{"name":"Read","summary":"Read a","result":"ok","ok":true}}]})")},
  };
  for (const auto& c : cases) {
    // Puts the case's description into any failure below, including one raised inside frame_text.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frame_text(c.event), c.text);
  }
}

// A path with U+FFFD in it would name a different folder, so the writer must refuse the whole
// frame instead of replacing the byte as it does in other texts.
TEST(PhoneFrames, OpenWorkspacePathMustBeValidUtf8) {
  // Calls the writer directly, since frame_text would count the expected error as a test failure.
  auto bad = write_server_frame(Event{ev::OpenWorkspace{"/home/op/\xff"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(frame_text(ev::OpenWorkspace{"/home/op/caf\xc3\xa9"}),
            event_frame("OpenWorkspace", "{\"path\":\"/home/op/caf\xc3\xa9\"}"));
  // Only the path is held to this: other texts are written with U+FFFD.
  EXPECT_EQ(frame_text(ev::Dispatch{"\xff", "t"}), event_frame("Dispatch", "{\"specialist\":\"\xef\xbf\xbd\",\"task\":\"t\"}"));
}

// The text of a float field as written, read back with strtof.
std::string strength_text(float v) {
  // The slice runs from just after "strength": to the next closing brace, so {"strength":0.1}
  // yields 0.1. This relies on strength being the last key of its object; a key written after it
  // would end up in the slice.
  const std::string text = frame_text(ev::MemoryStrength{v});
  const std::string head = R"("strength":)";
  const auto at = text.find(head);
  // A missing key gives a text that is neither a number nor null, so both the bit comparison and
  // the null check below fail on it.
  if (at == std::string::npos) return "?";
  return text.substr(at + head.size(), text.find('}', at) - at - head.size());
}

// The values sit at the edges of the type: the largest float, the smallest subnormal and normal
// ones, the largest subnormal (1.17549421e-38), and 16777216, which is 2^24, beyond which a float
// no longer holds every integer. Whole numbers keep their ".0". The text 1e-45 is enough for the
// smallest subnormal, about 1.4e-45: the nearest multiple of that step is one, so strtof returns
// the same float.
TEST(PhoneFrames, FloatsReadBackToTheSameBits) {
  struct Case {
    float value;
    const char* text;  // nullptr: any text that reads back
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::min(), nullptr},
      {0.3f, "0.3"},
      {-2.5f, "-2.5"},
      {0.0f, "0.0"},
      {16777216.0f, nullptr},
      {1.17549421e-38f, nullptr},
      {0.123456789f, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = strength_text(c.value);
    SCOPED_TRACE(text);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
    char* end = nullptr;
    const float back = std::strtof(text.c_str(), &end);
    // The number must take up the whole slice; anything strtof cannot read leaves end at a
    // character other than the terminator.
    EXPECT_EQ(*end, '\0');
    std::uint32_t want = 0;
    std::uint32_t got = 0;
    // Compares the bit patterns, because == on floats takes 0.0 and -0.0 as equal and would let a
    // lost sign through. memcpy is the defined way to look at a float's bytes.
    std::memcpy(&want, &c.value, sizeof want);
    std::memcpy(&got, &back, sizeof got);
    EXPECT_EQ(got, want);
  }
  // JSON has no spelling for NaN or the infinities, so all three are written as null.
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(strength_text(v), "null");
  }
}

// -- Golden file and the differences from the desktop form ----------------------

std::filesystem::path golden_path() {
  // Lies in the source tree, not the build folder, so an update changes the file that is kept with
  // the tests.
  return vessarin::testing::source_dir() / "core/tests/remote/golden/phone_frames.jsonl";
}

// Reads in binary so that no line ending is translated before the comparison. A file that cannot
// be opened gives an empty string, not an error, which is why the caller checks that it exists
// first.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PhoneGolden, EveryFrameMatchesItsLine) {
  const std::string actual = test::golden_text();
  const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the file. The test then returns without comparing, so an
  // updating run says nothing about whether the frames were right.
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(golden_path(), std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden_path())) << golden_path() << " is missing; see the top of this file";
  const std::string expected = read_file(golden_path());
  std::stringstream want(expected);
  std::stringstream got(actual);
  std::string a;
  std::string b;
  // Goes line by line first so that a failure names the line that differs. A differing line lets
  // the loop go on, while running out of actual lines ends the test.
  for (std::size_t line = 1; std::getline(want, a); ++line) {
    ASSERT_TRUE(std::getline(got, b)) << "line " << line << " is missing";
    EXPECT_EQ(b, a) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, b)) << "an extra line: " << b;
  // Catches what getline hides: "a\n" and "a" give the same lines, so a lost newline at the end
  // shows only here.
  EXPECT_EQ(actual, expected);
}

// Every key in which a sample's phone form differs from its desktop form:
// the place (a JSON pointer into the event's "data"), the desktop value and
// the phone value (nullptr: the key is left out). Every other key of every
// sample must be written the same in both forms.
struct Difference {
  // Compared with event_type_name, so it must be spelled exactly as the event's type.
  const char* variant;
  const char* pointer;
  // JSON text that is parsed before it is compared: "null" here means that the desktop form writes
  // the key with a null value.
  const char* desktop;
  const char* phone;
};
// The indexes point into the shared samples: /2/Assistant is the third message of the History
// sample, so reordering that sample breaks its row. In the two Queue rows a list of images becomes
// its length, [] turning into 0 and a list of one into 1.
constexpr Difference kDifferences[] = {
    {"CampaignCard", "/placement", "null", nullptr},
    {"DeviceAuthorization", "/verification_uri_complete", "null", nullptr},
    {"BgJobs", "/0/awaits_active_session", "false", nullptr},
    {"Queue", "/running/0/images", "[]", "0"},
    {"Queue", "/drafts/0/images", R"(["data:image/png;base64,AA=="])", "1"},
    {"History", "/2/Assistant/tool_calls/0/caller", "null", nullptr},
};

TEST(PhoneGolden, PhoneFormDiffersFromTheDesktopFormOnlyInTheListedKeys) {
  // Counts the rows applied, so that a row which no sample uses does not go unnoticed.
  std::size_t used = 0;
  for (const AgentEvent& event : agent::test::one_of_each_event()) {
    const std::string name(event_type_name(event));
    SCOPED_TRACE(name);
    // Starts from the desktop form, turns it into the expected phone form with the rows for this
    // event, and compares that with the frame as really written.
    Json expected = event_to_json(event, EventForm::Desktop);
    for (const Difference& d : kDifferences) {
      // Runs through the whole table without stopping at a match, since one event can have several
      // rows, as Queue has.
      if (name != d.variant) continue;
      ++used;
      const Json::json_pointer at(std::string("/data") + d.pointer);
      // Has to come before the change: assigning through a pointer to an absent key would create
      // it and hide a row that no longer fits.
      ASSERT_TRUE(expected.contains(at)) << d.pointer;
      EXPECT_EQ(expected.at(at), Json::parse(d.desktop)) << d.pointer;
      if (d.phone != nullptr) {
        expected[at] = Json::parse(d.phone);
      } else {
        // A key can be erased only from the object that holds it: for /data/placement the parent
        // is /data and the last part is placement.
        expected.at(at.parent_pointer()).erase(at.back());
      }
    }
    const Json phone = Json::parse(frame_text(event));
    ASSERT_EQ(phone.at("type"), "Event");
    // Compares dumps because Json's own equality takes the integer 1 and the float 1.0 as equal,
    // whereas their texts differ.
    EXPECT_EQ(phone.at("data").dump(), expected.dump());
  }
  // With one sample for each event, every row is used once, so the total must be the table's
  // length.
  EXPECT_EQ(used, std::size(kDifferences));
}

}  // namespace
}  // namespace vessarin::remote
