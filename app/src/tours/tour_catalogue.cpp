/*
 * Builds the built-in tours once, on first use, and answers lookups over them: by exact id, by
 * search text, and between an anchor and its key. Both the table and the key list are read by
 * position, so their order carries meaning.
 */
#include "tours/tour_catalogue.hpp"

#include "util/text_case.hpp"

namespace vessarin::app::tours {

namespace {

// Indexed by the value of TourAnchor, so the order must match the enumeration: SidebarMemory is 5
// and "sidebar-memory" sits at index 5. A new anchor needs its key here and a higher
// kTourAnchorCount; a forgotten key at the end would compile as an empty one.
constexpr std::array<std::string_view, kTourAnchorCount> kAnchorKeys = {
    "profile-button",  "profile-account-manager", "account-manager-modal", "settings-button",
    "sidebar-files",   "sidebar-memory",          "sidebar-missions",      "sidebar-source-control",
    "agent-composer",  "agent-panel",             "learning-center",
};

// Takes title and body last, unlike the fields of TourStep, so that the long texts end each row.
// Both are strings, and swapping them would compile.
TourStep step(std::string key, std::optional<std::string> panel, TourAdvance advance, std::optional<TourAnchor> anchor,
              std::string title, std::string body) {
  return TourStep{std::move(key), std::move(title), std::move(body), std::move(panel), advance, anchor};
}

// A step that advances by Target needs an anchor unless it is the last one. Without an anchor
// there is no hole to click and the overlay does not count the control as missing, so its Next
// button would stay disabled. The tours' own texts are views of literals and live as long as the
// program.
std::vector<TourDef> make_catalogue() {
  using A = TourAnchor;
  using V = TourAdvance;
  std::vector<TourDef> tours;
  tours.push_back(TourDef{
      "connect-model", "Connect a model", "Link your xAI Grok (or other) subscription so agents can run.", "Setup",
      "~1 min",
      {step("profile", std::nullopt, V::Target, A::ProfileButton, "Open your profile",
            "Click your avatar (bottom-left). That opens the profile menu \u2014 Account Manager lives inside it."),
       step("profile-account-manager", std::nullopt, V::Either, A::ProfileAccountManager, "Open Account Manager",
            "In the profile menu, click Account Manager. (If the menu closed, click Next and we'll open it for you.)"),
       step("account-manager", "account-manager", V::Either, A::AccountManagerModal, "Connect a provider",
            "This is Account Manager. Pick a subscription (xAI Grok, Codex, Copilot), paste an API key, or point at "
            "a local model \u2014 then click Done when you're finished."),
       step("done", std::nullopt, V::Either, A::AgentComposer, "You're set",
            "Once a model is connected, type in the agent chat on the right and send. Replay this tour anytime from "
            "the Learning Center.")}});
  tours.push_back(TourDef{
      "find-your-way", "Find your way around", "The activity rail, agent chat, and where work happens.", "Basics",
      "~2 min",
      {step("files", "files", V::Next, A::SidebarFiles, "Files",
            "The left rail switches major surfaces. Files is open now \u2014 your project tree for code the agent is "
            "editing. Click Next to keep touring."),
       step("missions", "missions", V::Next, A::SidebarMissions, "Missions",
            "Missions is open \u2014 the durable work board for campaigns, claimed tasks, and verification. Long "
            "work lives here, not only in chat."),
       step("memory", "memory", V::Next, A::SidebarMemory, "Memory",
            "Memory is open \u2014 the project brain: lessons and facts agents recall on later runs. Teach it once; "
            "it sticks."),
       step("agent", std::nullopt, V::Next, A::AgentPanel, "Agent chat",
            "The right column is where you talk to agents. Describe the goal; they plan, edit, and verify. You stay "
            "in control."),
       step("composer", std::nullopt, V::Either, A::AgentComposer, "Say hello",
            "Type here and send. Try: \"What can you help me with in this project?\" \u2014 or open the Learning "
            "Center (L tab) for more tours.")}});
  tours.push_back(TourDef{
      "memory-basics", "Meet the project brain", "How Memory keeps lessons across agent runs.", "Basics", "~1 min",
      {step("open-memory", std::nullopt, V::Target, A::SidebarMemory, "Open Memory",
            "Click Memory on the activity rail to browse what the project already knows."),
       step("explain", std::nullopt, V::Next, std::nullopt, "What sticks",
            "Agents write lessons and facts here as they work. You can also Remember something yourself. Good "
            "memories make the next run smarter \u2014 keep them short and searchable.")}});
  return tours;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// A value outside the enumeration gives an empty key instead of a read past the table.
std::string_view tour_anchor_key(TourAnchor anchor) {
  const auto i = static_cast<std::size_t>(anchor);
  return i < kAnchorKeys.size() ? kAnchorKeys[i] : std::string_view();
}

// The reverse of tour_anchor_key, with case respected. No key in the table is empty, so an empty
// text finds nothing.
std::optional<TourAnchor> tour_anchor_from_key(std::string_view key) {
  for (std::size_t i = 0; i < kAnchorKeys.size(); ++i) {
    if (kAnchorKeys[i] == key) return static_cast<TourAnchor>(i);
  }
  return std::nullopt;
}

std::span<const TourDef> tour_catalogue() {
  // The table is never changed after it is built, so the span, and the pointers find_tour returns,
  // stay valid while the program runs.
  static const std::vector<TourDef> catalogue = make_catalogue();
  return catalogue;
}

const TourDef* find_tour(std::string_view id) {
  // If two tours shared an id, the earlier one would be found.
  for (const TourDef& tour : tour_catalogue()) {
    if (tour.id == id) return &tour;
  }
  return nullptr;
}

bool tour_matches_query(const TourDef& tour, std::string_view query) {
  // The query is matched as one phrase, so its words must stand together in a single field. The id
  // is compared without lower-casing, which works because the ids in the table are lower case:
  // "MEMORY-B" finds "memory-basics" through its id.
  const std::string q = text::to_lower_unicode(query);
  if (q.empty()) return true;
  return contains(text::to_lower_unicode(tour.title), q) || contains(text::to_lower_unicode(tour.description), q) ||
         contains(text::to_lower_unicode(tour.category), q) || contains(tour.id, q);
}

}  // namespace vessarin::app::tours
