// One filled-in value of every AgentEvent variant, in variant order, for the
// round-trip and golden tests. Optional members are set in some samples and
// left empty in others, so both the value and the null form are covered.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "agent/model/events.hpp"

namespace vessarin::agent::test {

// The members are filled by position, so a new one in the middle of RosterEntry shifts the values
// after it. The four picture paths all differ, which lets a round trip catch two of them being
// swapped. The bar of 0.5 has an exact binary value, so it survives the trip through text
// unchanged.
inline RosterEntry sample_roster_entry() {
  return RosterEntry{"a1", "Reviewer", "auditor", "#7aa2f7", 3, 0.5f,
                     "/avatars/a1.png", "/avatars/a1-idle.png", "/avatars/a1-exec.png", "/avatars/a1-err.png"};
}

// The position of each entry must equal the index of its alternative in AgentEvent: a test
// compares the two and also expects exactly 50 entries. A new variant therefore needs its sample
// at the matching place and a higher count there, and a second sample of an existing variant
// doesn't belong in this list. Callers get a vector of their own and may append to it. Because the
// list is built from an initializer list, its elements are copied into the vector, so every event
// type has to be copyable.
inline std::vector<AgentEvent> one_of_each_event() {
  // The total matches the sections, 1200 + 300 = 1500. This is the plain struct; the event of the
  // same name in the ev namespace wraps it, which is why it is built first and passed in below.
  ContextBreakdown breakdown{{{"System instructions", 1200, "prompt"}, {"Conversation", 300, "4 messages"}}, 1500};
  // Filled by position, so the order of these numbers has to follow the order of the members in
  // ProgressStats. The one fraction, 0.75, is exact in binary, as are the other fractions in these
  // samples (0.5, 0.25, 0.125 and 0.875). The round-trip test compares with plain equality, so NaN
  // must not be used here: it is unequal even to itself.
  ProgressStats stats{12, 3, 4, 2, 1, 5, 1, 40, 6, 2, 4, 0.75f, 3, 1, 9};
  return {
      ev::RunStart{"fix the build", sample_roster_entry(), true},
      ev::Text{"hello"},
      ev::Reasoning{"thinking"},
      ev::ToolStart{"c1", "Read", "Read src/main.cpp"},
      ev::ToolDone{"c1", true, "contents"},
      ev::SubProgress{"c9", "Grep TODO"},
      ev::AskUser{"ask-1", "Pick", {"a", "b"}, true, 1u},
      ev::AskResolved{"approve-c2"},
      ev::Notice{"Compacted."},
      ev::Image{"data:image/png;base64,iVBORw0KGgo=", "the login page"},
      ev::OpenWorkspace{"/home/op/other"},
      ev::Dispatch{"Scout", "map the parser"},
      ev::AppControl{app_action::OpenProject{"/home/op/p", std::string("start"), std::nullopt, true}},
      ev::DispatchCard{7, "Scout", "Map the parser", "#aabbcc", false, true, std::string("Reading lexer.cpp"),
                       "", 3, 120, 4, 1, false},
      ev::CampaignCard{"c-1", "Faster start", "cut start time in half", 4, "perf", std::string("active"),
                       std::nullopt, false},
      ev::Hook{"PreToolUse", "ran", "lint: ok"},
      ev::ModelSelected{"gpt-5"},
      ev::Mode{"Accept edits"},
      ev::Models{{{"codex:gpt-5", "Codex", "gpt-5", true}, {"grok:grok-4", "Grok", "grok-4", false}}},
      ev::Roster{{sample_roster_entry()}},
      ev::SlashCatalog{{{"/compact", "builtin", "Compact the conversation"}}},
      ev::FileIndex{{"src/a.cpp", "README.md"}, false},
      ev::ReasoningEffort{"high", "High", true, {"low", "medium", "high"}},
      ev::DeviceAuthorization{"grok", "https://example.invalid/device", std::nullopt, "ABCD-EFGH", 600},
      ev::DeviceAuthorizationComplete{"grok", false, "denied"},
      ev::ProviderAuthStatus{"grok", true},
      ev::Board{{{"m1", "Fix build", "In progress", {"m0"}, std::string("a1"), std::nullopt, std::nullopt}}},
      ev::Traffic{1, 1, 2, 4, 0, 3, 0, 1, 0, 2, true, 2, 1, {"Mission m3 deferred: writer busy"}},
      ev::BgJobs{{{4, "npm run dev", 12, 1765900000000ULL, false, -1, std::string("ready"), false}}},
      ev::Projects{{{"vessarin", "/home/op/vessarin", true, std::nullopt}, {"site", "/home/op/site", false, true}}},
      ev::Sessions{{{1, "Fix build", true, false, true, false}}},
      ev::Queue{true, {{1, "next step", {}}}, {{2, "later", {"data:image/png;base64,AA=="}}}},
      ev::SourceControl{true, std::string("main"), std::nullopt, 2, 0, {"a.cpp"}, {}, {"new.txt"}, {}, std::nullopt},
      ev::FileDiff{"src/a.cpp", "modified", "@@ -1 +1 @@\n-a\n+b\n", false},
      ev::Progress{stats,
                   {{"first-fix", "First fix", "Fix one bug", "wrench", 4, 1, 3, "Bronze", 10u, std::nullopt}}},
      ev::Draft{9, "half a thought", {}, false},
      ev::McpHub{{{"files", true, "stdio", "npx files-server", {"TOKEN"}, {}, 12}}, {{"TOKEN", true}}, std::nullopt},
      ev::Attention{{{"at-1", "ask", "Approve edit?", "chat 1", "Review", AttentionTarget{"chat", std::string("s1")}}}},
      ev::Usage{TokenUsage{1, 2, 3, 4u, 5, 6}},
      ev::ContextBreakdown{breakdown},
      ev::MemoryStrength{0.25f},
      ev::History{{ChatMessage::system("s"), ChatMessage::user("u"),
                   ChatMessage::assistant(std::nullopt, {ToolCall{"c1", "Read", "{\"path\":\"a\"}", std::nullopt},
                                                         ToolCall{"c2", "Grep", "{}", std::string("{\"k\":1}")}}),
                   ChatMessage::tool("c1", "contents"), ChatMessage::opaque(Json::parse(R"({"type":"compaction"})"))}},
      ev::RemoteHistory{"~/vessarin",
                        {remote::User{"hi"}, remote::Assistant{"hello"}, remote::Notice{"Compacted."},
                         remote::Action{"Read", "Read a.cpp", "ok", true}}},
      ev::Mission{"q1", "Fix build", "In progress"},
      ev::Todos{{{"step one", "done"}, {"step two", "in-progress"}}},
      ev::Recalled{{{"m1", "lesson", "project", "Run the linter first", {"pinned"}, {"tag:build"},
                     {{"global", "Lint before commit"}}}}},
      ev::Handoff{"a2", "Scout"},
      ev::Progression{"a1", 4, true, 0.125f, 0.875f, 31, std::string("q1"), {{"skill", "Bisecting builds"}}},
      ev::End{"EndTurn"},
      ev::Error{"HTTP 429: slow down"},
  };
}

}  // namespace vessarin::agent::test
