// The run telemetry line: the record built from a finished run, its exact
// line, the single append, and the reader's tolerance of bad lines.
#include "sessions/run_telemetry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::sessions {
namespace {

// Sets the role together with the tool value, so the entry looks like a finished tool call;
// everything else stays at its default.
TranscriptEntry tool_entry(std::string name, std::string result) {
  TranscriptEntry e;
  e.role = EntryRole::Tool;
  TranscriptTool t;
  t.name = std::move(name);
  t.result = std::move(result);
  e.tool = std::move(t);
  return e;
}

// The input sets neither usage nor context, so all their numbers come out as 0 and not as missing
// keys. The single tool entry has an empty result and leaves no trace: tool_calls stays 0 and
// extra stays {}.
TEST(RunTelemetry, ARunWithoutUsageWritesZerosAndEmptyParts) {
  RunTelemetryInput in;
  in.stop_reason = "EndTurn";
  in.model = "model unknown";
  in.duration_ms = 1234;
  RunTelemetry r = build_run_telemetry(in, {tool_entry("Read", "")});
  // A fixed stamp, set after the build, makes the whole line comparable as one exact string,
  // including its key order.
  r.ts = "2026-12-17T21:00:00Z";
  EXPECT_EQ(run_telemetry_to_line(r),
            R"({"ts":"2026-12-17T21:00:00Z","stop_reason":"EndTurn","model":"model unknown","duration_ms":1234,)"
            R"("tool_calls":0,"tokens_total":0,"tokens_in":0,"tokens_out":0,"cache_read":0,"reasoning":0,)"
            R"("context_total":0,"context_sections":[],"extra":{}})");
}

TEST(RunTelemetry, UsageAndContextFillTheirFields) {
  RunTelemetryInput in;
  agent::TokenUsage u;
  u.prompt_tokens = 100;
  u.completion_tokens = 20;
  u.total_tokens = 150;
  u.cache_read_tokens = 30;
  u.cache_creation_tokens = 5;
  u.reasoning_tokens = 7;
  in.usage = u;
  in.context = agent::ContextBreakdown{{{"system", 40, "detail"}, {"history", 60, ""}}, 100};
  const RunTelemetry r = build_run_telemetry(in, {});
  // The input count takes in the cached tokens: 100 prompt + 30 cache read + 5 cache creation =
  // 135. The given total of 150 plays no part in it.
  EXPECT_EQ(r.tokens_in, 135u);
  EXPECT_EQ(r.tokens_out, 20u);
  EXPECT_EQ(r.cache_read, 30u);
  EXPECT_EQ(r.reasoning, 7u);
  EXPECT_EQ(r.context_total, 100u);
  // Each section is written as a pair of name and tokens; the third member ("detail") does not
  // reach the line.
  EXPECT_NE(run_telemetry_to_line(r).find(R"("context_sections":[["system",40],["history",60]])"), std::string::npos);
}

TEST(RunTelemetry, ProducersAreSortedByTokensThenCallsThenName) {
  // 10 and 9 characters give 2 tokens each; more calls first, then the name.
  const std::vector<TranscriptEntry> transcript = {
      tool_entry("Read", "0123456789"), tool_entry(" Grep ", "012345678"), tool_entry("Glob", "01234567"),
      tool_entry("Grep", ""),           tool_entry("", "0123"),             tool_entry("Bash", "012345678")};
  // Names are trimmed, so " Grep " and "Grep" share one row, and the empty result adds no call,
  // which leaves Grep at one call. An empty name is counted under "<unknown>". Eight characters
  // also give 2 tokens and four give 1, so four rows tie on tokens and calls and fall back to name
  // order.
  const auto list = producers_into_list(tool_result_producer_map(transcript));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], (ToolResultProducer{"Bash", 1, 2}));
  EXPECT_EQ(list[1], (ToolResultProducer{"Glob", 1, 2}));
  EXPECT_EQ(list[2], (ToolResultProducer{"Grep", 1, 2}));
  EXPECT_EQ(list[3], (ToolResultProducer{"Read", 1, 2}));
  EXPECT_EQ(list[4], (ToolResultProducer{"<unknown>", 1, 1}));
  // One row for each sort key: d leads with 9 tokens, c beats the others at 2 tokens with its 3
  // calls, and a precedes b by name alone.
  std::vector<ToolResultProducer> more = {{"b", 1, 2}, {"a", 1, 2}, {"c", 3, 2}, {"d", 1, 9}};
  sort_producers(more);
  EXPECT_EQ(more[0].tool, "d");
  EXPECT_EQ(more[1].tool, "c");
  EXPECT_EQ(more[2].tool, "a");
  // Counting bytes would give 2 here, as ten bytes lie in the same range as the texts above.
  EXPECT_EQ(estimate_tokens("\u00e9\u00e9\u00e9\u00e9\u00e9"), 1u);  // five characters, ten bytes
}

TEST(RunTelemetry, AppendWritesOneLineWithALocalTimeStamp) {
  testing::TempDir dir("telemetry");
  // The stamp is left empty on purpose: the pattern below can only match if the append fills it
  // in.
  RunTelemetry r;
  r.stop_reason = "EndTurn";
  ASSERT_TRUE(append_run_telemetry(dir.path(), r));
  ASSERT_TRUE(append_run_telemetry(dir.path(), r));
  const auto text = fs::read_file(run_telemetry_path(dir.path()));
  ASSERT_TRUE(text);
  // Two newlines after two appends show that each record ends its own line and that the second
  // append kept the first.
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 2);
  const auto records = load_run_telemetry(dir.path());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(std::regex_match(records[0].ts,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << records[0].ts;
}

// Of the lines written below, three can be read: the first, the one without extra, and the last,
// which has no closing newline. The blank line, the half line and the one without reasoning are
// passed over and do not stop the reading.
TEST(RunTelemetry, TheReaderSkipsCutAndIncompleteLines) {
  testing::TempDir dir("telemetry");
  RunTelemetry r;
  r.ts = "2026-12-17T21:00:00Z";
  r.model = "m";
  const std::string good = run_telemetry_to_line(r);
  std::string no_reasoning = good;
  // The 14 characters include the comma, so the line remains valid JSON and is refused for the
  // absent key alone.
  no_reasoning.replace(no_reasoning.find("\"reasoning\":0,"), 14, "");
  std::string no_extra = good.substr(0, good.find(",\"extra\"")) + "}";
  std::filesystem::create_directories(run_telemetry_path(dir.path()).parent_path());
  // The stream is a temporary and closes at the end of this statement, so the text is in the file
  // before it is loaded.
  std::ofstream(run_telemetry_path(dir.path())) << good << "\n\n"
                                                 << good.substr(0, good.size() / 2) << "\n"
                                                 << no_reasoning << "\n"
                                                 << no_extra << "\n"
                                                 << good;
  const auto records = load_run_telemetry(dir.path());
  ASSERT_EQ(records.size(), 3u);
  // The second record is the line without extra: a missing extra becomes an empty object, unlike a
  // missing reasoning.
  EXPECT_EQ(records[1].extra, Json::object());
  EXPECT_TRUE(load_run_telemetry(dir.path() / "missing").empty());
}

// In this form position alone names the value: 5 is the duration, then come the tool calls (1),
// the total, input and output tokens (2, 3, 4), cache_read (1), reasoning (0) and context_total
// (9). Twelve values are enough, and extra may follow as the thirteenth.
TEST(RunTelemetry, ALineOfTheValuesInKeyOrderReadsAsWell) {
  // The parse result is dereferenced at once, so the texts must be valid JSON; what is under test
  // is the shape of the array.
  const auto read = [](const char* text) { return run_telemetry_from_json(*json::parse(text)); };
  const auto full = read(R"(["2026-12-17T21:00:00Z","done","m",5,1,2,3,4,1,0,9,[["system",9]],{"k":1}])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->model, "m");
  EXPECT_EQ(full->duration_ms, 5u);
  EXPECT_EQ(full->cache_read, 1u);
  EXPECT_EQ(full->context_sections, (std::vector<std::pair<std::string, std::uint32_t>>{{"system", 9}}));
  EXPECT_EQ(full->extra, *json::parse(R"({"k":1})"));
  const auto no_extra = read(R"(["t","done","m",5,1,2,3,4,1,0,9,[]])");
  ASSERT_TRUE(no_extra);
  EXPECT_EQ(no_extra->extra, Json::object());
  EXPECT_FALSE(read(R"(["t","done","m",5,1,2,3,4,1,0,9])"));                 // too short
  EXPECT_FALSE(read(R"(["t","done","m",5,1,2,3,4,1,0,9,[],{},1])"));         // too long
  // 4294967296 is 2^32, one more than a 32-bit count can hold, and stands in the tokens_total
  // place. The line is refused rather than the number wrapped to 0.
  EXPECT_FALSE(read(R"(["t","done","m",5,1,4294967296,3,4,1,0,9,[]])"));     // 33 bits
  EXPECT_FALSE(read(R"(["t","done",null,5,1,2,3,4,1,0,9,[]])"));             // no model
}

// A duplicate refuses the whole line at any depth, even under a key the reader would otherwise
// ignore, so neither of the two values is silently picked.
TEST(RunTelemetry, ARepeatedKeyFailsTheLineWhereverItIs) {
  RunTelemetry r;
  r.ts = "2026-12-17T21:00:00Z";
  r.model = "m";
  r.context_sections = {{"system", 9}};
  const std::string good = run_telemetry_to_line(r);
  const std::string body = good.substr(1, good.size() - 2);  // without the braces
  // Cutting at the extra key works because extra is the last key of a written line; the new text
  // then takes its place.
  const auto with_extra = [&](const std::string& extra) {
    return "{" + body.substr(0, body.find(",\"extra\"")) + ",\"extra\":" + extra + "}";
  };
  struct Case {
    const char* why;
    std::string line;
    bool reads;
  };
  // The first three cases must read, which shows that the later ones fail for the duplicate and
  // not for key order or for an unknown key.
  const Case cases[] = {
      {"as written", good, true},
      {"keys in another order", "{\"extra\":{}," + body.substr(0, body.find(",\"extra\"")) + "}", true},
      {"an unknown key", "{\"note\":{\"a\":1}," + body + "}", true},
      {"a record key twice", "{" + body + ",\"model\":\"n\"}", false},
      {"an unknown key twice", "{\"note\":1,\"note\":2," + body + "}", false},
      {"a key twice inside an unknown key", "{\"note\":{\"a\":1,\"a\":2}," + body + "}", false},
      {"a key twice in extra", with_extra(R"({"k":1,"k":2})"), false},
      {"a key twice in a producer row", with_extra(R"({"tool_result_producers":[{"tool":"Read","calls":1,)"
                                                   R"("tokens":2,"tool":"Bash"}]})"),
       false},
      {"a key twice in the array form's extra", R"(["t","done","m",5,1,2,3,4,1,0,9,[],{"k":1,"k":2}])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_telemetry_from_line(c.line).has_value(), c.reads) << c.why << ": " << c.line;
  }
}

}  // namespace
}  // namespace vessarin::sessions
