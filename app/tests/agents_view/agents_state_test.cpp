// The Agents view's actions over a temporary brain: what each does to the
// roster files and to the view's state, the editor's checks, the portraits.
#include "agents_view/agents_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "agent/roster/agent_class.hpp"
#include "agent/roster/personas.hpp"
#include "agents_fixture.hpp"
#include "avatars/avatars.hpp"

namespace vessarin::agents_view::testing {
namespace agents_state_test {

namespace roster = agent::roster;
using Actions = AgentsFixture;

// Drives the view without drawing it: a test loads the roster, applies actions, sets editor fields
// directly in state_ and compares state_ with what is on disk. Since jobs run inside apply by
// default, a write has finished by the next line, but state_.roster shows it only after another
// load. Portrait picks take one step more: the job's result reaches the state in
// drain_portrait_picks. Tests about timing set hold_jobs_ and run the held jobs by hand.
TEST_F(Actions, NewAgentThenSaveWritesARecord) {
  load();
  apply(action::NewAgent{});
  EXPECT_TRUE(state_.editor_open);
  // A fresh editor equals its own baseline, so opening one doesn't count as a change.
  EXPECT_FALSE(agent_editor_dirty(state_));
  EXPECT_EQ(state_.editor.agent_class, 1);  // engineer
  // Untidy on purpose: the padding must go, and " rust " repeats "rust" only once trimmed, so the
  // file must hold "Ada" and two loadout entries.
  state_.editor.display_name = "  Ada  ";
  state_.editor.expertise = "Parsers";
  state_.editor.loadout = {"rust", " rust ", "sql"};
  state_.editor.posture_override = 2;
  EXPECT_TRUE(agent_editor_dirty(state_));
  apply(action::Save{});
  EXPECT_EQ(state_.status, std::nullopt);
  EXPECT_TRUE(state_.editor_open);
  // The saved fields become the new baseline, so the editor stays open yet clean.
  EXPECT_FALSE(agent_editor_dirty(state_));
  ASSERT_TRUE(state_.editor.editing_id.has_value());

  const nlohmann::json file = nlohmann::json::parse(vessarin::testing::read_text(agents_file()));
  ASSERT_EQ(file["agents"].size(), 1u);
  const nlohmann::json& a = file["agents"][0];
  EXPECT_EQ(a["id"], *state_.editor.editing_id);
  EXPECT_EQ(a["displayName"], "Ada");
  EXPECT_EQ(a["class"], "engineer");
  EXPECT_EQ(a["expertise"], "Parsers");
  EXPECT_EQ(a["loadout"], nlohmann::json::array({"rust", "sql"}));
  EXPECT_EQ(a["postureOverride"], "read-only");
  // With no route entered, the model is written as null, not as an empty string.
  EXPECT_TRUE(a["model"].is_null());
  // The write's answer has the roster read again.
  load();
  EXPECT_EQ(state_.roster.size(), 1u);

  // A second save updates the same record.
  state_.editor.agent_class = 3;
  // The first save left editing_id set, which is what makes this one an update.
  apply(action::Save{});
  ASSERT_EQ(on_disk().size(), 1u);
  EXPECT_EQ(on_disk()[0].agent_class, roster::AgentClass::Auditor);
  // The sigil follows the class, so the change from engineer to auditor must replace it too.
  EXPECT_EQ(on_disk()[0].sigil, roster::default_class_config(roster::AgentClass::Auditor).sigil);
}

TEST_F(Actions, EditorChecksKeepItOpenWithTheReason) {
  const struct {
    std::string name;
    std::string route;
    std::string status_start;
  } cases[] = {
      {"   ", "", "Agent name can't be empty."},
      {"Bo", "nonsense:route", "Invalid model binding: "},
  };
  for (const auto& c : cases) {
    load();
    // Starts each case from an empty editor, so the earlier case's fields don't carry over.
    apply(action::NewAgent{});
    state_.editor.display_name = c.name;
    state_.editor.model_route = c.route;
    apply(action::SaveAndClose{});
    EXPECT_TRUE(state_.editor_open) << c.name;
    ASSERT_TRUE(state_.status) << c.name;
    // rfind from position 0 tests for a prefix; the route message goes on with a reason that isn't
    // pinned here.
    EXPECT_EQ(state_.status->rfind(c.status_start, 0), 0u) << *state_.status;
    // The checks come before any write, so a refused save must not even create the file.
    EXPECT_FALSE(stdfs::exists(agents_file()));
  }
  // A valid route is kept; SaveAndClose then closes.
  state_.editor.display_name = "Bo";
  state_.editor.model_route = "codex:gpt-5";
  apply(action::SaveAndClose{});
  EXPECT_FALSE(state_.editor_open);
  ASSERT_EQ(on_disk().size(), 1u);
  EXPECT_EQ(on_disk()[0].model, "codex:gpt-5");
}

TEST_F(Actions, OutOfRangeRowsDoNothing) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  // Compared as raw text below, so a change to any field or to the order would show.
  const std::string before = vessarin::testing::read_text(agents_file());
  // The team has rows 0 to 5 and the classes 0 to 4, so 6 and 5 are the first indexes past the
  // end.
  const RosterAction actions[] = {action::EditAgent{6},     action::SaveAsPremade{6}, action::AddPremade{99},
                                  action::AddDefaultMember{6}, action::PickExpression{7}, action::ClearExpression{7},
                                  action::SelectClass{5}};
  for (const RosterAction& a : actions) {
    apply(a);
    EXPECT_FALSE(state_.editor_open);
    EXPECT_EQ(state_.status, std::nullopt);
  }
  EXPECT_EQ(state_.selected_class, 0u);
  EXPECT_EQ(vessarin::testing::read_text(agents_file()), before);
  apply(action::AskDelete{42});
  EXPECT_EQ(state_.pending_delete, std::nullopt);
}

TEST_F(Actions, CloseAsksOnlyWhenChanged) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  apply(action::EditAgent{0});
  ASSERT_TRUE(state_.editor_open);
  EXPECT_EQ(state_.editor.editing_id, "agt_lead");
  // Nothing was edited, so the editor closes without the question.
  apply(action::CloseEditor{});
  EXPECT_FALSE(state_.editor_open);
  EXPECT_FALSE(state_.discard_confirm_open);

  apply(action::EditAgent{0});
  state_.editor.expertise += " more";
  apply(action::CloseEditor{});
  EXPECT_TRUE(state_.editor_open);
  EXPECT_TRUE(state_.discard_confirm_open);
  apply(action::KeepEditing{});
  EXPECT_TRUE(state_.editor_open);
  EXPECT_FALSE(state_.discard_confirm_open);
  // Asks again, because KeepEditing withdrew the first question.
  apply(action::CloseEditor{});
  apply(action::DiscardAndClose{});
  EXPECT_FALSE(state_.editor_open);
  // Edits live only in the editor until a save, so discarding leaves the record as it was.
  EXPECT_EQ(on_disk()[0].expertise, roster::default_team()[0].expertise);
}

TEST_F(Actions, DeleteRemovesTheRecordAndEveryPortrait) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  // A copy, since the row is gone from state_.roster after the reload below.
  const std::string id = state_.roster[2].id;
  std::vector<stdfs::path> files{*avatars::avatar_icon_path(ws_, id)};
  // One file for each expression besides the icon; the contents needn't be images because deletion
  // goes by path.
  for (std::string_view e : avatars::kExpressions) files.push_back(*avatars::avatar_expression_path(ws_, id, e));
  for (const auto& f : files) vessarin::testing::write_text(f, "x");
  // Another agent's icon, to show that only the deleted agent's files go.
  const stdfs::path other = *avatars::avatar_icon_path(ws_, state_.roster[1].id);
  vessarin::testing::write_text(other, "x");

  apply(action::AskDelete{2});
  EXPECT_EQ(state_.pending_delete, id);
  apply(action::CancelDelete{});
  EXPECT_EQ(state_.pending_delete, std::nullopt);
  apply(action::AskDelete{2});
  // Delete names the id, not the row that AskDelete took.
  apply(action::Delete{id});
  EXPECT_EQ(state_.pending_delete, std::nullopt);
  for (const auto& f : files) EXPECT_FALSE(stdfs::exists(f)) << f;
  EXPECT_TRUE(stdfs::exists(other));
  load();
  EXPECT_EQ(state_.roster.size(), 5u);
  for (const auto& a : state_.roster) EXPECT_NE(a.id, id);
}

TEST_F(Actions, ADeleteOfAnIdOutsideTheFolderTouchesNoFile) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  // Where an icon for the id "../x" would land: avatars/../x-icon.png is brain/x-icon.png.
  const stdfs::path outside = brain() / "x-icon.png";
  vessarin::testing::write_text(outside, "keep");
  load();
  apply(action::Delete{"../x"});
  EXPECT_TRUE(stdfs::exists(outside));
  EXPECT_EQ(on_disk().size(), 6u);
}

TEST_F(Actions, ResetTeamAndDefaultMembers) {
  load();
  apply(action::NewAgent{});
  state_.editor.display_name = "Solo";
  apply(action::SaveAndClose{});
  ASSERT_EQ(on_disk().size(), 1u);
  // Replaces the whole roster, so Solo must not be among the ids read below.
  apply(action::ResetTeam{});
  EXPECT_EQ(state_.status, std::nullopt);
  std::vector<std::string> ids;
  for (const auto& a : on_disk()) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"agt_lead", "agt_architect", "agt_engineer", "agt_reviewer", "agt_scribe",
                                           "agt_scout"}));

  load();
  apply(action::Delete{"agt_scribe"});
  EXPECT_EQ(on_disk().size(), 5u);
  // Index 4 of the default team is agt_scribe, the member just deleted; it comes back at the end,
  // not in its old place.
  apply(action::AddDefaultMember{4});
  ASSERT_EQ(on_disk().size(), 6u);
  EXPECT_EQ(on_disk().back(), roster::default_team()[4]);
  // A member already there is not added twice.
  apply(action::AddDefaultMember{4});
  EXPECT_EQ(on_disk().size(), 6u);
}

TEST_F(Actions, PremadesAddAndSave) {
  load();
  // No persona has been saved yet, so the list holds just the built-in specialists.
  ASSERT_EQ(state_.premades.size(), roster::premade_specialists().size());
  apply(action::AddPremade{0});
  ASSERT_EQ(on_disk().size(), 1u);
  const roster::Agent premade = roster::premade_specialists()[0];
  EXPECT_EQ(on_disk()[0].display_name, premade.display_name);
  EXPECT_EQ(on_disk()[0].expertise, premade.expertise);
  // The added agent gets an id of its own; the premade is only a template for its fields.
  EXPECT_NE(on_disk()[0].id, premade.id);

  load();
  apply(action::SaveAsPremade{0});
  EXPECT_EQ(state_.status, std::nullopt);
  EXPECT_EQ(roster::load_personas(*roster_).size(), 1u);
  load();
  // Saved personas are listed along with the built-ins, hence one more after the reload.
  EXPECT_EQ(state_.premades.size(), roster::premade_specialists().size() + 1);

  // Without a configuration folder the save says so.
  auto none = std::make_shared<roster::RosterServices>(*roster_);
  // Changes a copy, so the services behind roster_ keep their folder.
  none->config_dir.reset();
  services_.roster = none;
  apply(action::SaveAsPremade{0});
  EXPECT_EQ(state_.status, std::string(roster::kNoConfigDirError));
}

TEST_F(Actions, ClassManagerSavesResetsAndKeepsTheEditorApart) {
  load();
  apply(action::NewAgent{});
  // A stale index past the five classes; opening the manager must bring it back to 0 before it is
  // used.
  state_.selected_class = 9;
  apply(action::OpenClassManager{});
  EXPECT_FALSE(state_.editor_open);
  EXPECT_TRUE(state_.class_manager_open);
  EXPECT_EQ(state_.selected_class, 0u);
  apply(action::SelectClass{3});
  EXPECT_EQ(state_.selected_class, 3u);
  // Changes the view's copy only; index 3 is the auditor, and SaveClasses is what writes it.
  state_.classes[3].display_name = "Inspector";
  apply(action::SaveClasses{});
  EXPECT_FALSE(state_.class_manager_open);
  EXPECT_EQ(roster::find_agent_class(ws_, roster::AgentClass::Auditor).display_name, "Inspector");

  apply(action::OpenClassManager{});
  apply(action::ResetClasses{});
  // Unlike a save, a reset leaves the manager open, with the selection back at the first class.
  EXPECT_TRUE(state_.class_manager_open);
  EXPECT_EQ(state_.selected_class, 0u);
  EXPECT_EQ(state_.classes[3].display_name, roster::default_class_config(roster::AgentClass::Auditor).display_name);
  apply(action::CloseClassManager{});
  EXPECT_FALSE(state_.class_manager_open);
}

TEST_F(Actions, AFailedClassSaveKeepsTheManagerOpen) {
  load();
  // The brain folder cannot be made: a file stands where it goes (a
  // read-only folder would not stop a test run as root).
  stdfs::create_directories(ws_ / ".vessarin");
  vessarin::testing::write_text(brain(), "not a folder");
  apply(action::OpenClassManager{});
  apply(action::SaveClasses{});
  EXPECT_TRUE(state_.class_manager_open);
  ASSERT_TRUE(state_.status);
  EXPECT_FALSE(state_.status->empty());
  apply(action::CloseClassManager{});
  // Closing also clears the failure, so it doesn't linger in the view.
  EXPECT_EQ(state_.status, std::nullopt);
}

TEST_F(Actions, ADamagedRosterReadsEmptyAndIsMovedAsideOnSave) {
  stdfs::create_directories(brain());
  vessarin::testing::write_text(agents_file(), "{ not json");
  load();
  EXPECT_TRUE(state_.roster.empty());
  apply(action::AddPremade{1});
  // The unreadable file adds nothing: the new roster is the premade alone.
  EXPECT_EQ(on_disk().size(), 1u);
  bool aside = false;
  for (const auto& e : stdfs::directory_iterator(brain())) {
    // Keeps an earlier match, since the directory is listed in no particular order. The name is
    // matched by its start because the rest varies.
    aside = aside || e.path().filename().string().rfind("agents.json.corrupt-", 0) == 0;
  }
  EXPECT_TRUE(aside);
}

TEST_F(Actions, LoadsOnlyWhenTheMarkerIsClearedOrTheWorkspaceChanges) {
  load();
  // Same workspace and marker still set, so this one reads nothing and the count stays at 1.
  load();
  EXPECT_EQ(state_.loads, 1u);
  state_.loaded.reset();
  load();
  EXPECT_EQ(state_.loads, 2u);
  apply(action::NewAgent{});
  const stdfs::path other = dir_.path() / "other";
  stdfs::create_directories(other);
  // A different workspace forces a read even with the marker set, and closes the editor, whose
  // agent belonged to the old one.
  ensure_agents_loaded(state_, other, services_);
  EXPECT_EQ(state_.loads, 3u);
  EXPECT_FALSE(state_.editor_open);
}

TEST_F(Actions, PortraitPicksWriteTheSlotOrSayWhy) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  apply(action::EditAgent{1});
  const std::string id = *state_.editor.editing_id;

  // Not square, so a swap of width and height would show in the measured size.
  picker_->answer = png("face.png", 24, 36);
  apply(action::PickIcon{});
  // The job has already run, but its result reaches state_ only here.
  drain_portrait_picks(state_, ctx_);
  const stdfs::path icon = *avatars::avatar_icon_path(ws_, id);
  ASSERT_TRUE(stdfs::exists(icon));
  const std::string bytes = vessarin::testing::read_text(icon);
  const auto size = ui::measure_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(size, (ui::ImageSize{24, 36}));
  EXPECT_TRUE(state_.avatars_changed);
  // Portraits are kept by agent id, then by slot name, with "icon" beside the expression names.
  EXPECT_TRUE(state_.portraits[id].contains("icon"));

  // A large picture is stored whole; what the editor shows is a thumbnail.
  const PortraitPick big = load_and_store_portrait(png("wide.png", 600, 300), dir_.path() / "wide-copy.png");
  ASSERT_TRUE(big.image);
  // The longer side comes down to 128 and the other keeps the ratio: 300 * 128 / 600 = 64.
  EXPECT_EQ(big.image->width, 128);
  EXPECT_EQ(big.image->height, 64);
  const std::string copy = vessarin::testing::read_text(dir_.path() / "wide-copy.png");
  EXPECT_EQ(ui::measure_image({reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()}),
            (ui::ImageSize{600, 300}));

  // Index 6 is the expression "error", the last one in range.
  apply(action::PickExpression{6});
  drain_portrait_picks(state_, ctx_);
  EXPECT_TRUE(stdfs::exists(*avatars::avatar_expression_path(ws_, id, "error")));

  apply(action::ClearIcon{});
  // Clearing removes both the stored file and the picture held in the state.
  EXPECT_FALSE(stdfs::exists(icon));
  EXPECT_FALSE(state_.portraits[id].contains("icon"));

  // A cancelled dialog changes nothing.
  picker_->answer.reset();
  apply(action::PickIcon{});
  drain_portrait_picks(state_, ctx_);
  EXPECT_EQ(state_.status, std::nullopt);
  EXPECT_FALSE(stdfs::exists(icon));
}

TEST_F(Actions, BadPortraitFilesAreRefused) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  apply(action::EditAgent{0});
  // A PNG header that declares 30000 x 30000 pixels and carries none.
  std::string huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Width, then height, each as four bytes with the highest first: 30000 is 0x7530, so 00 00 75
  // 30.
  for (unsigned v : {30000u, 30000u}) {
    for (int shift = 24; shift >= 0; shift -= 8) huge.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  // Five bytes complete the 13 of the IHDR data after 4 + 4 for the size, and four zeros fill the
  // checksum's place. The explicit lengths keep the zero bytes in the strings.
  huge += std::string("\x08\x06\x00\x00\x00", 5) + std::string(4, '\0');
  const stdfs::path big = dir_.path() / "huge.png";
  vessarin::testing::write_text(big, huge);
  const stdfs::path text = dir_.path() / "notes.png";
  vessarin::testing::write_text(text, "just words");
  // Too large, not an image, and not there: all three must end with the same message prefix and no
  // stored icon.
  for (const stdfs::path& file : {big, text, dir_.path() / "missing.png"}) {
    picker_->answer = file;
    apply(action::PickIcon{});
    drain_portrait_picks(state_, ctx_);
    ASSERT_TRUE(state_.status) << file;
    EXPECT_EQ(state_.status->rfind("open image: ", 0), 0u) << *state_.status;
    EXPECT_FALSE(stdfs::exists(*avatars::avatar_icon_path(ws_, "agt_lead")));
  }
}

TEST_F(Actions, AnIdThatNamesNoFileGetsNoPortrait) {
  stdfs::create_directories(brain());
  // Saved straight through the roster, since the test needs an id it chooses itself.
  roster::Agent odd = roster::Agent::from_class("Odd", roster::AgentClass::Scout, {}).with_id("../x");
  ASSERT_TRUE(roster::save_agents(ws_, {odd}, *roster_));
  load();
  apply(action::EditAgent{0});
  picker_->answer = png("face.png", 8, 8);
  apply(action::PickIcon{});
  drain_portrait_picks(state_, ctx_);
  // The id is checked before the dialog opens, so the user isn't asked for a file that can't be
  // stored.
  EXPECT_EQ(picker_->asked, 0);
  ASSERT_TRUE(state_.status);
  EXPECT_EQ(state_.status->rfind("save avatar: ", 0), 0u);
  EXPECT_FALSE(stdfs::exists(brain() / "x-icon.png"));
  // Not even the folder is made for a refused id.
  EXPECT_FALSE(stdfs::exists(avatars()));
}

TEST_F(Actions, APickLandsOnALaterDrain) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  apply(action::EditAgent{0});
  hold_jobs_ = true;
  picker_->answer = png("face.png", 8, 8);
  apply(action::PickIcon{});
  // The scratch entry marks the slot as waiting; it is what turns away the second pick below.
  EXPECT_TRUE(state_.scratch.contains("icon"));
  apply(action::PickIcon{});  // one pick per slot at a time
  ASSERT_EQ(held_.size(), 1u);
  // The job hasn't run, so this drain finds nothing and must leave the slot waiting.
  drain_portrait_picks(state_, ctx_);
  EXPECT_FALSE(state_.avatars_changed);
  // Runs the dialog and the store, but the state changes only at the next drain.
  held_[0]();
  drain_portrait_picks(state_, ctx_);
  EXPECT_TRUE(state_.avatars_changed);
  EXPECT_FALSE(state_.scratch.contains("icon"));
}

TEST_F(Actions, OneFileDialogAtATimeForTheWholeWindow) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  load();
  apply(action::EditAgent{0});
  picker_->answer = png("face.png", 8, 8);
  // The window's folder dialog is open: a portrait pick starts nothing.
  ASSERT_TRUE(services_.pickers->try_enter());
  apply(action::PickIcon{});
  EXPECT_EQ(picker_->asked, 0);
  EXPECT_TRUE(state_.scratch.empty());
  // Pairs with try_enter above; without it the picks below would be turned away as well.
  services_.pickers->leave();
  // The icon's dialog is open: another slot's pick starts nothing either.
  hold_jobs_ = true;
  apply(action::PickIcon{});
  apply(action::PickExpression{2});
  ASSERT_EQ(held_.size(), 1u);
  // Busy from the moment the pick is accepted, even though its job hasn't started.
  EXPECT_TRUE(services_.pickers->busy());
  held_[0]();
  // Checked before the drain: the job itself frees the dialog, not the collecting of its result.
  EXPECT_FALSE(services_.pickers->busy());
  drain_portrait_picks(state_, ctx_);
  EXPECT_TRUE(state_.portraits[*state_.editor.editing_id].contains("icon"));
  EXPECT_FALSE(state_.portraits[*state_.editor.editing_id].contains(std::string(avatars::kExpressions[2])));
}

TEST_F(Actions, AnAnswerAfterItsEditEndedIsDropped) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  const stdfs::path other = dir_.path() / "other";
  stdfs::create_directories(other);
  ASSERT_TRUE(roster::reset_team(other, *roster_));
  picker_->answer = png("face.png", 8, 8);
  // Each way an edit ends while its dialog is open.
  const std::function<void()> ends[] = {
      [&] { apply(action::DiscardAndClose{}); },
      [&] { apply(action::EditAgent{1}); },
      [&] { apply(action::OpenClassManager{}); },
      [&] { ensure_agents_loaded(state_, other, services_); },
  };
  for (std::size_t i = 0; i < std::size(ends); ++i) {
    // The roster's read and the editor's portraits answer at once; the pick
    // is held until its edit ended (what that end asks of jobs is dropped).
    hold_jobs_ = false;
    load();
    apply(action::EditAgent{0});
    // Taken now, because the ways of ending below close the editor or move it to another agent.
    const std::string id = *state_.editor.editing_id;
    hold_jobs_ = true;
    apply(action::PickIcon{});
    ASSERT_EQ(held_.size(), 1u) << i;
    // Jobs are still held, so anything this posts queues behind the pick, which stays held_[0].
    ends[i]();
    held_[0]();
    held_.clear();
    drain_portrait_picks(state_, ctx_);
    EXPECT_FALSE(stdfs::exists(*avatars::avatar_icon_path(ws_, id))) << i;
    EXPECT_FALSE(state_.portraits[id].contains("icon")) << i;
    EXPECT_FALSE(state_.avatars_changed) << i;
    // A dropped answer must still free the dialog, or no later pick could start.
    EXPECT_FALSE(services_.pickers->busy()) << i;
  }
}

TEST_F(Actions, TheEditorsPostureFollowsTheClass) {
  load();
  apply(action::NewAgent{});
  const struct {
    std::uint8_t cls;
    std::uint8_t override_byte;
    agent::ToolPosture want;
  } cases[] = {{0, kFollowClass, agent::ToolPosture::Full},     {2, kFollowClass, agent::ToolPosture::DocsOnly},
               {3, kFollowClass, agent::ToolPosture::ReadOnly}, {4, kFollowClass, agent::ToolPosture::ReadWeb},
               {3, 0, agent::ToolPosture::Full}};
  // kFollowClass takes the posture from the class; the last row shows an override winning, where 0
  // turns class 3 from ReadOnly to Full.
  for (const auto& c : cases) {
    state_.editor.agent_class = c.cls;
    state_.editor.posture_override = c.override_byte;
    // The cast prints a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(effective_editor_posture(state_), c.want) << int(c.cls);
  }
}

}  // namespace agents_state_test
}  // namespace vessarin::agents_view::testing
