// The headless driver's mission tools and prompt on the real mission engine:
// a scripted model claims a mission (the reply carries its card), records a
// checkpoint whose evidence names two memories (both linked, one
// "evidence-linked" line) and blocks it (a "lesson" memory);
// a run whose prompt turns away from the session's mission pauses it and
// starts on a mission hailed from the prompt (which the run's end aborts as
// an empty shell when the run neither plans nor changes anything);
// `vessarin-agent prompt` on a fixture board prints the board's section; and
// `vessarin-agent autonomy` flips the board's kill switch through the engine.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent/loop/loop_test_support.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/ops.hpp"
#include "platform/process.hpp"
#include "support/driver_command.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::engine {
namespace mission_engine_driver_test {

namespace stdfs = std::filesystem;
using brain::rpg::Quest;

// Replaces the project's board with exactly these missions. The brain folder has to exist before
// the atomic write. The checks are fatal, but such a failure ends just this helper and not the
// calling test.
void write_board(const stdfs::path& ws, const std::vector<Quest>& quests) {
  brain::rpg::QuestStoreFile board;
  board.quests = quests;
  ASSERT_TRUE(brain::ensure_brain_layout(ws));
  ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(ws), brain::rpg::encode_quest_store(board)));
}

// Reads the board back as saved on disk. It returns a value, so it cannot use a fatal check: a
// board that does not decode is recorded as a failure and comes back empty.
std::vector<Quest> read_board(const stdfs::path& ws) {
  auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(ws)).value());
  EXPECT_TRUE(saved);
  return saved ? saved->quests : std::vector<Quest>{};
}

// Returns a pointer into the given vector, or null when no mission has the id. The vector must
// outlive the pointer, so callers keep the board in a variable of their own.
const Quest* find(const std::vector<Quest>& quests, std::string_view id) {
  const auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == id; });
  return it == quests.end() ? nullptr : &*it;
}

// `vessarin-agent run` of `prompt` in `ws` for the session "ses-driver"
// against the script server, with its per-user folders under `dir`; fails
// the test unless it ends with status 0.
void run_driver(const stdfs::path& dir, const stdfs::path& ws, const testing::ScriptServer& server,
                const std::string& prompt) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--session",
               "ses-driver", "--provider", "custom", "--base-url", server.base_url() + "/v1", "--model", "m",
               "--sandbox", "off", "--command-approval", "off", prompt};
  // Places the per-user folders under `dir`, so runs with the same directory share them and the
  // machine's own are left alone.
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  // A fatal failure leaves this helper only, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop there as well.
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
}

// Three scripted tool calls and a closing reply make four requests. The test then checks each
// effect where it lands: the replies, the mission, the memory-use log and the memory store.
TEST(MissionEngineDriver, ClaimCheckpointAndBlockRunOnTheBoard) {
  testing::TempDir dir{"vessarin-driver-missions"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);

  Quest mission;
  // A full-length id, so that the claim below can name the mission by its shortened form
  // "qst_5f1e2d3c" and have it resolved.
  mission.id = "qst_5f1e2d3c-0000-4000-8000-000000000001";
  mission.name = "Harden the export job";
  mission.description = "The nightly export must survive a full disk.";
  // Made just now: an unplanned card idle for six hours is swept off the
  // board by the prompt build's tidy before the model sees it.
  mission.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
  write_board(ws, {mission});

  testing::ScriptServer server;
  // The claim must come first: the checkpoint and the block carry no mission id and work on the
  // mission the session holds. The summary has stray spaces to be trimmed. The evidence mixes two
  // memory ids with a path and a number, and just the two ids may become links.
  const std::vector<Json> calls = {
      {{"name", "MissionClaim"}, {"args", {{"mission_id", "qst_5f1e2d3c"}}}},
      {{"name", "MissionCheckpoint"},
       {"args",
        {{"summary", " disk check added "},
         {"next_action", "wire the alert"},
         {"evidence", Json::array({"mem_first", "src/export.cpp", "mem_second", 7})}}}},
      {{"name", "MissionBlock"}, {"args", {{"reason", "the disk quota needs the operator"}}}},
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto reply = testing::sse_response(agent::loop::test::cc_tool_call_reply(
        "call_" + std::to_string(i), calls[i]["name"].get<std::string>(), calls[i]["args"]));
    // A reply that serves once hands the turn to the next one, so request i gets call i and the
    // fourth request gets the plain reply added after the loop.
    reply.times = 1;
    server.add(reply);
  }
  server.add(testing::sse_response(agent::loop::test::cc_reply("blocked")));

  ASSERT_NO_FATAL_FAILURE(run_driver(dir.path(), ws, server, "harden the export job against a full disk"));

  const auto requests = server.requests();
  // The result of call i travels in request i + 1, which is why the checks start at requests[1].
  ASSERT_EQ(requests.size(), 4u);
  // The claim's reply is the card of the mission the prefix names.
  EXPECT_NE(requests[1].body.find("Claimed mission " + mission.id + ".\\n\\n**Mission qst_5f1e2d3c** \u2014 Harden "
                                                                      "the export job [in-progress]\\n"),
            std::string::npos)
      << requests[1].body.substr(requests[1].body.size() - 1000);
  // The checkpoint's reply gives the full id, which confirms that it found the claimed mission
  // without being told which one.
  EXPECT_NE(requests[2].body.find("Checkpoint recorded on mission " + mission.id + "."), std::string::npos);
  EXPECT_NE(requests[3].body.find("Blocker recorded; mission " + mission.id + " moved to Blocked."),
            std::string::npos);

  const std::vector<Quest> quests = read_board(ws);
  // The pointer refers into `quests`, which is why the board is held in a named variable first.
  const Quest* after = find(quests, mission.id);
  ASSERT_NE(after, nullptr);
  // Blocking leaves the claim in place: the session still holds the mission.
  EXPECT_EQ(after->claim->session_id, "ses-driver");
  // Of four evidence items the path and the number are left out, and the two memory ids keep their
  // order.
  EXPECT_EQ(after->linked_memories, (std::vector<std::string>{"mem_first", "mem_second"}));
  EXPECT_EQ(after->next_action, std::optional<std::string>("wire the alert"));
  // Status and board column are separate fields, and a block has to move both.
  EXPECT_EQ(after->status, brain::rpg::QuestStatus::Blocked);
  EXPECT_EQ(after->column, std::optional(brain::rpg::BoardColumn::Blocked));
  std::vector<std::string> kinds;
  for (const auto& event : after->event_log) kinds.push_back(event.kind);
  // One event for each tool call, in call order. The comparison covers the whole log, so an extra
  // event would fail it.
  EXPECT_EQ(kinds, (std::vector<std::string>{"claimed", "checkpoint", "blocked"}));
  EXPECT_EQ(after->event_log[1].summary, "disk check added");

  // Counts the lines because both memories belong on a single one; a line for each memory would
  // give two.
  std::size_t linked_lines = 0;
  for (const brain::MemoryUse& use : brain::rpg::read_memory_use_events(ws)) {
    if (use.kind != brain::MemoryUseKind::EvidenceLinked) continue;
    ++linked_lines;
    EXPECT_EQ(use.memory_ids, (std::vector<std::string>{"mem_first", "mem_second"}));
    EXPECT_EQ(use.mission_id, std::optional<std::string>(mission.id));
    EXPECT_EQ(use.source, "MissionCheckpoint");
  }
  EXPECT_EQ(linked_lines, 1u);

  std::size_t lessons = 0;
  for (const memory::MemoryRecord& record : memory::load_project_memories(ws)) {
    // The lesson is recognised by its tag list, which must be exactly this one tag.
    if (record.tags != std::vector<std::string>{"lesson"}) continue;
    ++lessons;
    // The text carries the full mission id, the mission's name and the reason given to
    // MissionBlock.
    EXPECT_EQ(record.text, "Lesson: mission \"" + mission.id +
                               " \u2014 Harden the export job\" blocked. Reason: the disk quota needs the operator. "
                               "Recall before planning or assigning similar work so the same dead-end is not "
                               "repeated.");
  }
  EXPECT_EQ(lessons, 1u);
}

// The session already holds a mission when a prompt on another subject arrives. The old mission
// must lose its claim but stay on the board, and the new one goes from claimed to aborted within
// the same run.
TEST(MissionEngineDriver, AChangeOfTopicPausesTheMissionAndHailsTheNewOne) {
  testing::TempDir dir{"vessarin-driver-topic"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  Quest old;
  old.id = "qst_old";
  old.name = "Tune the database indexes";
  old.description = "Queries on the orders table are slow.";
  // Held by the session that run_driver uses, so the run starts out with this mission as its own.
  old.claim = brain::rpg::MissionClaim{"ses-driver", "operator", "Operator", "2026-01-01T00:00:00.000Z",
                                       "2099-01-01T00:00:00.000Z"};
  write_board(ws, {old});

  testing::ScriptServer server;
  server.add(testing::sse_response(agent::loop::test::cc_reply("noted")));
  // The prompt shares no subject word with the name or description of the database mission, which
  // makes it a change of topic.
  const std::string prompt = "Write the release notes for the spring shop launch";
  ASSERT_NO_FATAL_FAILURE(run_driver(dir.path(), ws, server, prompt));

  const std::vector<Quest> quests = read_board(ws);
  // The paused mission keeps its place at the front and the hailed one follows, so the two are
  // told apart by index below.
  ASSERT_EQ(quests.size(), 2u);
  const Quest& paused = quests[0];
  EXPECT_FALSE(paused.claim);
  ASSERT_FALSE(paused.event_log.empty());
  // A pause is recorded as a "released" event, and its summary gives the reason.
  EXPECT_EQ(paused.event_log.back().kind, "released");
  EXPECT_EQ(paused.event_log.back().summary, "Paused \u2014 operator changed topic");
  const Quest& hailed = quests[1];
  EXPECT_TRUE(hailed.id.starts_with("qst_"));
  // The prompt is taken over word for word, both as the name and as the description.
  EXPECT_EQ(hailed.name, prompt);
  EXPECT_EQ(hailed.description, prompt);
  // The run claimed the new mission; it answered without a plan or a change,
  // so the run's end aborted that empty shell, dropping the claim.
  ASSERT_EQ(hailed.event_log.size(), 2u);
  EXPECT_EQ(hailed.event_log[0].kind, "claimed");
  EXPECT_EQ(hailed.event_log[1].kind, "aborted");
  EXPECT_EQ(hailed.event_log[1].summary, "Auto-aborted empty mission shell with no workspace changes");
  EXPECT_FALSE(hailed.claim);
  // Aborting does not delete the mission; it stays on the board in the Aborted column.
  EXPECT_EQ(hailed.column, std::optional(brain::rpg::BoardColumn::Aborted));
  ASSERT_TRUE(hailed.thread_id);
  // The thread made for the hailed mission is also still on disk after the abort.
  EXPECT_TRUE(stdfs::exists(ws / ".vessarin" / "brain" / "threads" / (*hailed.thread_id + ".json")));
}

// Checks which missions the prompt shows and in what form: the best match as a card, five others
// as lines and the completed one not at all.
TEST(MissionEngineDriver, ThePromptCarriesTheBoardSection) {
  testing::TempDir home{"vessarin-driver-board-home"};
  testing::TempDir root{"vessarin-driver-board-ws"};
  const stdfs::path ws = root.path() / "ws";
  stdfs::create_directories(ws);

  // Seven open missions and a finished one: the section shows the best and
  // five others; the one last active three hours ago carries its idle hours.
  const std::int64_t now = system_clock().now_ms();
  std::vector<Quest> quests;
  for (int i = 0; i < 7; ++i) {
    Quest q;
    q.id = "qst_0000000" + std::to_string(i) + "-0000-4000-8000-000000000000";
    q.name = "Mission " + std::to_string(i);
    // Spreads the creation times a minute apart: mission 0 was made ten minutes ago and mission 6
    // four minutes ago, so a higher number is newer.
    q.created_at = timefmt::rfc3339_ms(now - 60'000 * (10 - i));
    quests.push_back(q);
  }
  // Mission 0 is the oldest of the seven but shares its words with the prompt, so it must come out
  // on top through relevance and not through age.
  quests[0].name = "Rotate the signing keys";
  quests[0].next_action = "  ";
  // The newest mission, last active three hours ago.
  quests[3].created_at = timefmt::rfc3339_ms(now);
  // The event lies three hours and one minute back, 10,860,000 ms, just past the three-hour mark.
  // The mission itself was created now, so the "idle 3h" expected below can come only from the
  // last event.
  quests[3].event_log.push_back({timefmt::rfc3339_ms(now - 3 * 3600'000 - 60'000), "checkpoint", "paused", {}});
  Quest done;
  done.id = "qst_done";
  // Matches the prompt as well as mission 0 does, so its absence from the section shows that
  // completed missions are excluded before relevance counts.
  done.name = "Rotate the signing keys once more";
  done.status = brain::rpg::QuestStatus::Completed;
  quests.push_back(done);
  write_board(ws, quests);

  // The session holds no mission on this board, so the section has to pick one by relevance.
  const auto out = testing::run_driver_command(
      home.path(), {"prompt", "--workspace", ws.string(), "--session", "ses_1", "rotate the signing keys"},
      platform::EnvChanges{.set = {{"VESSARIN_GLOBAL_BRAIN", (home.path() / "global").string()}}});
  ASSERT_EQ(out.code, std::optional<int>(0)) << out.err;
  const std::string& text = out.out;
  // The searches below start from this offset, so the same words earlier in the prompt cannot
  // satisfy them.
  const std::size_t section = text.find("## Mission board\n");
  ASSERT_NE(section, std::string::npos) << text;
  EXPECT_NE(text.find("### Most relevant open mission\n**Mission qst_00000000** \u2014 Rotate the signing keys [hailing]\n",
                      section),
            std::string::npos)
      << text.substr(section);
  // The reason lists the shared words in alphabetical order. "the" occurs in both texts too but is
  // not counted as a match.
  EXPECT_NE(text.find("- Why surfaced: matches: keys, rotate, signing\n", section), std::string::npos);
  // Six open missions remain after the best one, and the list stops at five.
  EXPECT_NE(text.find("### Other open missions (5)\n", section), std::string::npos);
  // Mission 3 has no next action, which the line shows as a dash, and its id is cut to the first
  // group of digits.
  EXPECT_NE(text.find("- qst_00000003 \u00b7 Mission 3 [Hailing] \u2014 next: \u2014 \u00b7 idle 3h\n", section),
            std::string::npos)
      << text.substr(section);
  EXPECT_NE(text.find("The operator's mission board is the durable work ledger", section), std::string::npos);
  EXPECT_NE(text.find("**Mission contract:** leftover open missions are yours to close", section), std::string::npos);
  // "once more" occurs in the completed mission's name alone, so finding it would mean that
  // mission was listed.
  EXPECT_EQ(text.find("once more", section), std::string::npos);
}

// Walks the switch from its default through two toggles. The calls share one workspace, so each
// starts from the state the one before it left.
TEST(MissionEngineDriver, AutonomyTogglesThroughTheEngineAndIsLogged) {
  testing::TempDir home{"vessarin-driver-autonomy-home"};
  testing::TempDir root{"vessarin-driver-autonomy-ws"};
  const stdfs::path ws = root.path() / "ws";
  stdfs::create_directories(ws);
  const auto autonomy = [&](const char* command) {
    return testing::run_driver_command(home.path(), {"autonomy", command, "--workspace", ws.string()});
  };
  // Builds the expected output line. Just the paused flag varies; the limits of 20 and 3 must come
  // through each toggle unchanged.
  const auto line = [](bool paused) {
    return std::string(R"({"type":"Autonomy","paused":)") + (paused ? "true" : "false") +
           R"(,"maxOpenMissions":20,"maxDepth":3})" + "\n";
  };

  const auto shown = autonomy("show");
  ASSERT_EQ(shown.code, std::optional<int>(0)) << shown.err;
  // With nothing saved yet the switch reads as paused, so autonomy is off until someone resumes
  // it.
  EXPECT_EQ(shown.out, line(true));
  // Showing the state must not write it: the file appears with the first toggle.
  EXPECT_FALSE(stdfs::exists(ws / ".vessarin" / "brain" / "autonomy.json"));

  const auto resumed = autonomy("toggle");
  ASSERT_EQ(resumed.code, std::optional<int>(0)) << resumed.err;
  EXPECT_EQ(resumed.out, line(false));
  // Compares the file's exact bytes, so its indentation, key order and final newline are part of
  // what is checked.
  EXPECT_EQ(fs::read_file(ws / ".vessarin" / "brain" / "autonomy.json").value(),
            "{\n  \"paused\": false,\n  \"maxOpenMissions\": 20,\n  \"maxDepth\": 3\n}\n");
  const auto paused = autonomy("toggle");
  ASSERT_EQ(paused.code, std::optional<int>(0)) << paused.err;
  EXPECT_EQ(paused.out, line(true));

  // The test wrote no board itself, so the quest file read here, with its log, was made by the
  // commands.
  auto saved = brain::rpg::decode_quest_store_strict(fs::read_file(brain::rpg::quest_file_path(ws)).value());
  ASSERT_TRUE(saved);
  std::vector<std::string> messages;
  for (const auto& entry : saved->log) {
    if (entry.kind == "autonomy") messages.push_back(entry.message);
  }
  // Two toggles give two entries in order. The earlier `show` adds none.
  EXPECT_EQ(messages, (std::vector<std::string>{"Autonomy resumed", "Autonomy paused (kill switch)"}));

  // An unknown word and a missing workspace are both usage errors with exit 2.
  EXPECT_EQ(autonomy("flip").code, std::optional<int>(2));
  EXPECT_EQ(testing::run_driver_command(home.path(), {"autonomy", "show"}).code, std::optional<int>(2));
  // This command line is well formed but names a folder that does not exist, which is a failure at
  // run time and ends with exit 1.
  EXPECT_EQ(testing::run_driver_command(home.path(), {"autonomy", "show", "--workspace", (ws / "nope").string()}).code,
            std::optional<int>(1));
}

}  // namespace mission_engine_driver_test
}  // namespace vessarin::engine
