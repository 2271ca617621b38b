/*
 * Turns the arguments of window-steering tool calls into requests and posts them through a
 * WindowLink. The posting bodies share one order: check the arguments they use, return a notice
 * when the link is empty, post, then word the success text. Because the checks come first, a call
 * without a window still learns about bad arguments. Coach marks and guides read their steps
 * through the same helper, so both obey the same limits and names. Describing the app needs no
 * window and just returns text.
 */
#include "app_control/app_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app_control/app_reference.hpp"
#include "app_control/app_request.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::app_control {

namespace {

// Longer titles are cut to this length, not refused; a guide's own title is cut the same way.
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kBodyChars = 480;
// The refusal text in start_guide_tool spells out 12 and app_request_from_json has its own limit
// of 12, so the three must change together.
constexpr std::size_t kMaxGuideSteps = 12;

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// One coach mark or guide step read from `obj`. `step` is the step number for
// guide messages, or -1 for ShowCoachMark.
Result<GuideStep> read_step(const Json& obj, long step) {
  const std::string n = std::to_string(step);
  GuideStep s;
  const std::string title = tools::trimmed_arg(obj, "title");
  const std::string body = tools::trimmed_arg(obj, "body");
  if (title.empty() || body.empty()) {
    return Error(ErrorKind::InvalidInput, step < 0 ? std::string("ShowCoachMark needs non-empty `title` and `body`.")
                                                   : "StartGuide step " + n + " needs non-empty `title` and `body`.");
  }
  s.title = std::string(text::take_chars(title, kTitleChars));
  s.body = std::string(text::take_chars(body, kBodyChars));

  // A target or panel of blanks only is still "given" and then fails its check.
  const std::string raw_target = tools::arg_string(obj, "target");
  if (!raw_target.empty()) {
    // The request carries the canonical name, not the caller's spelling: "chat" is stored as
    // "agent-panel".
    auto target = normalize_coach_target(raw_target);
    if (!target) {
      const std::string list = join_list(kCoachTargets);
      const std::string given(text::trim(raw_target));
      return Error(ErrorKind::InvalidInput,
                   step < 0 ? "Unknown coach target \"" + given + "\". Valid targets: " + list + "."
                            : "Unknown coach target \"" + given + "\" on step " + n + ". Valid targets: " + list + ".");
    }
    s.target = std::move(*target);
  }
  // Blank text counts as not given here, so advance stays unset, whereas a blank target or
  // open_panel is an error.
  const std::string advance = text::to_lower_ascii(tools::trimmed_arg(obj, "advance"));
  if (!advance.empty()) {
    if (!contains(kAdvanceValues, advance)) {
      return Error(ErrorKind::InvalidInput, step < 0 ? std::string("ShowCoachMark `advance` must be one of: next, target, either.")
                                                     : "StartGuide step " + n + " `advance` must be one of: next, target, either.");
    }
    s.advance = advance;
  }
  const std::string raw_panel = tools::arg_string(obj, "open_panel");
  if (!raw_panel.empty()) {
    auto panel = normalize_panel(raw_panel);
    if (!panel) {
      const std::string given = text::to_lower_ascii(text::trim(raw_panel));
      const std::string list = join_list(kPanels);
      return Error(ErrorKind::InvalidInput,
                   step < 0 ? "Unknown open_panel \"" + given + "\". Valid panels: " + list + "."
                            : "Unknown open_panel \"" + given + "\" on step " + n + ". Valid panels: " + list + ".");
    }
    s.open_panel = std::move(*panel);
  }
  return s;
}

}  // namespace

WindowLink WindowLink::for_call(const std::shared_ptr<AppRequestChannel>& channel, const tools::ToolCallContext& call) {
  // A null run has to be ruled out before its label is read. Each of the three cases yields an
  // empty link, which the tool bodies answer with a notice.
  if (!channel || call.run == nullptr || agent::is_delegated_run_label(call.run->label)) return WindowLink();
  return WindowLink(channel, AppRequestOrigin{call.ctx.session_id, call.ctx.workspace_root});
}

void WindowLink::post(AppRequest request) const {
  // An empty link drops the request silently, so the bodies test the link first. The origin is
  // copied, which lets one link post several times.
  if (channel_) channel_->post(std::move(request), origin_);
}

ToolOutput describe_app_tool(const Json& args, const app_start::AppDescriptionProvider* description) {
  const std::string topic = tools::arg_string(args, "topic");
  // The optional holds a view into topic, so topic has to live until the answer is built. A blank
  // topic becomes nullopt, which asks for the entire text.
  const std::optional<std::string_view> wanted =
      text::trim(topic).empty() ? std::nullopt : std::optional<std::string_view>(topic);
  if (description != nullptr) return ToolOutput::success(description->describe(wanted));
  return ToolOutput::success(app_reference_text(wanted));
}

ToolOutput open_panel_tool(const Json& args, const WindowLink& window) {
  const std::string panel = text::to_lower_ascii(tools::trimmed_arg(args, "panel"));
  if (panel.empty()) {
    return ToolOutput::error("OpenPanel needs a `panel`. Valid panels: " + join_list(kPanels) + ".");
  }
  // The name is already trimmed and lower-cased, the form normalize_panel compares, so " SETTINGS
  // " is accepted as "settings".
  if (!contains(kPanels, panel)) {
    return ToolOutput::error("Unknown panel \"" + panel + "\". Valid panels: " + join_list(kPanels) + ".");
  }
  if (!window) {
    return ToolOutput::success("(No desktop app here to open the " + panel +
                               " panel \u2014 headless/sub-agent context.)");
  }
  window.post(OpenPanelRequest{panel});
  return ToolOutput::success("Opening the " + panel + " panel in Vessarin for the operator.");
}

ToolOutput show_coach_mark_tool(const Json& args, const WindowLink& window) {
  auto mark = read_step(args, -1);
  if (!mark) return ToolOutput::error(mark.error().message);
  if (!window) {
    return ToolOutput::success("(No desktop app here to show a coach mark \u2014 headless/sub-agent context.)");
  }
  std::string suffix;
  if (mark->target) suffix += " highlighting " + *mark->target;
  if (mark->open_panel) suffix += " (opened " + *mark->open_panel + ")";
  // Title and suffix are taken before the mark is moved into the request; afterwards its strings
  // can't be relied on. With target agent-composer and panel editor the suffix is " highlighting
  // agent-composer (opened editor)".
  const std::string title = mark->title;
  window.post(ShowCoachMarkRequest{std::move(*mark)});
  return ToolOutput::success("Showing one-shot coach mark \"" + title + "\"" + suffix +
                             " (Finish ends it). For a multi-beat walkthrough prefer StartGuide so the operator can "
                             "click Next without waiting for another agent turn.");
}

ToolOutput start_guide_tool(const Json& args, const WindowLink& window) {
  std::string title(text::take_chars(tools::trimmed_arg(args, "title"), kTitleChars));
  // A missing or blank title is no error: the guide is then called "Guide".
  if (title.empty()) title = "Guide";
  const Json* steps = nullptr;
  if (args.is_object()) {
    auto it = args.find("steps");
    // A steps value that is not an array leaves the pointer null and gets the same answer as a
    // missing one; an empty array gets its own message.
    if (it != args.end() && it->is_array()) steps = &*it;
  }
  if (steps == nullptr) {
    return ToolOutput::error("StartGuide needs a non-empty `steps` array (each step: title + body).");
  }
  if (steps->empty()) return ToolOutput::error("StartGuide needs at least one step.");
  if (steps->size() > kMaxGuideSteps) {
    return ToolOutput::error("StartGuide is capped at 12 steps \u2014 keep walkthroughs short.");
  }
  StartGuideRequest request{title, {}};
  long i = 0;
  for (const Json& element : *steps) {
    auto step = read_step(element, i++);
    // The first bad step ends the call before the post, so a guide is queued whole or not at all.
    if (!step) return ToolOutput::error(step.error().message);
    request.steps.push_back(std::move(*step));
  }
  if (!window) {
    return ToolOutput::success("(No desktop app here to start guide \"" + title +
                               "\" \u2014 headless/sub-agent context.)");
  }
  // Counted before the move below, after which request.steps can't be relied on.
  const std::size_t n = request.steps.size();
  window.post(std::move(request));
  return ToolOutput::success("Starting multi-step guide \"" + title + "\" (" + std::to_string(n) +
                             " beats). The operator clicks Next between steps; Finish only on the last. No further "
                             "agent turns needed until they finish or skip.");
}

ToolOutput start_tour_tool(const Json& args, const WindowLink& window) {
  const std::string id = tools::trimmed_arg(args, "id");
  const std::string list = join_list(kCatalogTours);
  if (id.empty()) return ToolOutput::error("StartTour needs an `id`. Catalog tours: " + list + ".");
  // The id is trimmed but not lower-cased, so "Memory-Basics" is unknown while "memory-basics" is
  // found.
  if (!contains(kCatalogTours, id)) {
    return ToolOutput::error("Unknown tour \"" + id + "\". Catalog tours: " + list + ".");
  }
  if (!window) {
    return ToolOutput::success("(No desktop app here to start tour \"" + id + "\" \u2014 headless/sub-agent context.)");
  }
  window.post(StartTourRequest{id});
  return ToolOutput::success("Starting the \"" + id + "\" Learning Center tour for the operator.");
}

ToolOutput dismiss_guide_tool(const Json& args, const WindowLink& window) {
  if (!window) {
    return ToolOutput::success("(No desktop app here to dismiss a guide \u2014 headless/sub-agent context.)");
  }
  // Posted whether or not a guide is showing, since this body does not look at the window's state.
  window.post(DismissGuideRequest{});
  return ToolOutput::success("Dismissing the active tour / coach mark.");
}

}  // namespace vessarin::app_control
