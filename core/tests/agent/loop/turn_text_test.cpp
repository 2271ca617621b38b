// The boundary between two model turns' texts in the run's events.
#include "agent/loop/turn_text.hpp"

#include <gtest/gtest.h>

namespace vessarin::agent::loop {
namespace {

// One step of a run as the boundary sees it: an event, or a new turn.
struct Step {
  // Empty marks a call to next_turn(), which forwards no event and so stays out of the sent count.
  std::optional<AgentEvent> event;  // none: next_turn()
};
Step turn() { return Step{std::nullopt}; }
Step text(std::string t) { return Step{AgentEvent(ev::Text{std::move(t)})}; }
Step event(AgentEvent e) { return Step{std::move(e)}; }

// Plays the steps through a real boundary and puts a "|" after each text event that comes out. An
// added break therefore shows up inside the text it was prefixed to: "A." then "B." in a new turn
// reads "A.|\n\nB.|", not "A.|\n\n|B.|".
std::string joined_texts(const std::vector<Step>& steps) {
  std::vector<AgentEvent> seen;
  TurnTextBoundary boundary(EventSink([&](AgentEvent e) { seen.push_back(std::move(e)); }));
  std::size_t sent = 0;
  for (const Step& s : steps) {
    if (!s.event) {
      boundary.next_turn();
      continue;
    }
    boundary.sink()(*s.event);
    ++sent;
  }
  EXPECT_EQ(seen.size(), sent);  // nothing dropped, nothing added
  std::string out;
  for (const AgentEvent& e : seen) {
    if (const auto* t = std::get_if<ev::Text>(&e)) out += t->text + "|";
  }
  return out;
}

// The break tops up newlines already sent to two: after "A.\n" the next turn gets one more, after
// "A.\n\n" none. A piece holding just "\n" passes unchanged and counts too, so "B." after it gets
// a single newline. Tool and notice events between the texts cancel the break, while a usage
// report or an empty turn leaves it pending.
TEST(TurnTextBoundary, ANewTurnsTextAfterTextStartsAParagraph) {
  const ev::Usage usage{};
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"reply then reflection reply", {turn(), text("All done."), turn(), text("Nothing worth keeping.")},
       "All done.|\n\nNothing worth keeping.|"},
      {"pieces of one turn stay glued", {turn(), text("All "), text("done."), text(" Really.")},
       "All |done.| Really.|"},
      {"a usage report between changes nothing", {turn(), text("A."), event(AgentEvent(usage)), turn(), text("B.")},
       "A.|\n\nB.|"},
      {"a tool row between: a new reply anyway",
       {turn(), text("Reading."), event(AgentEvent(ev::ToolStart{"c1", "Read", "a.txt"})), turn(), text("Done.")},
       "Reading.|Done.|"},
      {"a notice between: a new reply anyway",
       {turn(), text("A."), event(AgentEvent(ev::Notice{"n"})), turn(), text("B.")}, "A.|B.|"},
      {"text already ending a paragraph", {turn(), text("A.\n\n"), turn(), text("B.")}, "A.\n\n|B.|"},
      {"text ending one line", {turn(), text("A.\n"), turn(), text("B.")}, "A.\n|\nB.|"},
      {"the boundary goes before the first words", {turn(), text("A."), turn(), text("\n"), text("B.")},
       "A.|\n|\nB.|"},
      {"no text before: nothing added", {turn(), turn(), text("B.")}, "B.|"},
      {"an empty turn between keeps the boundary", {turn(), text("A."), turn(), turn(), text("B.")},
       "A.|\n\nB.|"},
  };
  // The case name goes into the failure output, since the loop shares one source line.
  for (const auto& c : cases) EXPECT_EQ(joined_texts(c.steps), c.want) << c.name;
}

}  // namespace
}  // namespace vessarin::agent::loop
