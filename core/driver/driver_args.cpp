/*
 * Turns the words of each driver command into its argument struct, or into an InvalidInput error
 * for the first problem found. The parsers read from left to right and check for required parts at
 * the end, so switches and text may come in any order and a repeated switch keeps its last value.
 * The commands roster and autonomy share one helper, and recall, route and prompt share another
 * that passes extra switches to a callback; run, signin and usage have loops of their own. Values
 * are only read as text, numbers or choices: no folder, agent or session is looked up. Nothing is
 * kept between calls.
 */
#include "driver_args.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <initializer_list>
#include <string_view>

#include "util/text.hpp"

namespace vessarin::driver {

// Checks argv[1] itself, while the other parsers start at argv[2] and leave the command word to
// their caller.
Result<DriverArgs> parse_driver_args(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "run") return Error(ErrorKind::InvalidInput, "the first word must be run");
  DriverArgs args;
  bool have_prompt = false;
  // Seen flags for --workspace, --provider, --base-url and --model, in that order. They record
  // that the switch was given, so an empty value still counts.
  bool have[4] = {false, false, false, false};
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    // Captures i by reference and moves it onto the value, so the loop then goes on after it. The
    // value may itself begin with dashes: "--model --sandbox" sets the model to "--sandbox".
    auto value = [&](std::string_view name) -> Result<std::string> {
      if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, std::string(name) + " needs a value");
      return std::string(argv[++i]);
    };
    if (word == "--workspace" || word == "--provider" || word == "--base-url" || word == "--model" ||
        word == "--api-key-env" || word == "--max-turns" || word == "--sandbox" || word == "--permission-mode" ||
        word == "--command-approval" || word == "--agent" || word == "--session" ||
        word == "--agent-handles-campaigns" || word == "--project-root") {
      auto v = value(word);
      if (!v) return v.error();
      if (word == "--workspace") args.workspace = *v, have[0] = true;
      else if (word == "--provider") args.provider = *v, have[1] = true;
      else if (word == "--base-url") args.base_url = *v, have[2] = true;
      else if (word == "--model") args.model = *v, have[3] = true;
      else if (word == "--api-key-env") args.api_key_env = *v;
      else if (word == "--agent") args.agent = *v;
      else if (word == "--project-root") args.project_root = *v;
      else if (word == "--session") {
        // A session that is present but blank would otherwise pass for a real id, as only an
        // absent switch means a run without a session.
        if (text::is_blank(*v)) return Error(ErrorKind::InvalidInput, "--session needs a session id");
        args.session = *v;
      }
      else if (word == "--max-turns") {
        std::uint32_t n = 0;
        // from_chars accepts no leading space or sign here and reports overflow, so "", "-1" and
        // "4294967296" fail through ec. The end check catches trailing text: "12x" parses as 12
        // but stops before the x. A plain 0 is accepted.
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
        if (ec != std::errc() || end != v->data() + v->size()) {
          return Error(ErrorKind::InvalidInput, "--max-turns needs a whole number");
        }
        args.max_turns = n;
      } else if (word == "--sandbox") {
        auto mode = agent::parse_sandbox_mode(*v);
        if (!mode) return Error(ErrorKind::InvalidInput, "--sandbox must be off, advisory or os");
        args.sandbox = *mode;
      } else if (word == "--permission-mode") {
        // The names are matched with their exact case, so "plan" is refused.
        if (*v == "Plan") args.permission_mode = PermissionMode::Plan;
        else if (*v == "AcceptEdits") args.permission_mode = PermissionMode::AcceptEdits;
        else if (*v == "Bypass") args.permission_mode = PermissionMode::Bypass;
        else return Error(ErrorKind::InvalidInput, "--permission-mode must be Plan, AcceptEdits or Bypass");
      } else if (word == "--agent-handles-campaigns") {
        // Both words set the optional, which keeps an explicit off apart from an absent switch.
        if (*v == "on") args.agent_handles_campaigns = true;
        else if (*v == "off") args.agent_handles_campaigns = false;
        else return Error(ErrorKind::InvalidInput, "--agent-handles-campaigns must be on or off");
      } else {
        // This last branch serves --command-approval, the one name in the list above without a
        // test of its own. A switch added to that list needs its own branch before this one, or
        // its value would be read as on or off here.
        if (*v == "on") args.command_approval = true;
        else if (*v == "off") args.command_approval = false;
        else return Error(ErrorKind::InvalidInput, "--command-approval must be on or off");
      }
    } else if (word == "--") {
      // Must come before the test for unknown switches, which would match "--" too. It lets a
      // prompt begin with dashes: "-- --fix" gives the prompt "--fix". Only that one word is
      // covered, and switches may follow it. With a prompt already read, or no word after it, the
      // "--" is skipped.
      if (i + 1 < argc && !have_prompt) args.prompt = argv[++i], have_prompt = true;
    } else if (word.starts_with("--")) {
      return Error(ErrorKind::InvalidInput, "unknown switch " + std::string(word));
    } else if (!have_prompt) {
      // Only a double dash marks a switch, so a word such as "-x" is taken as the prompt, and so
      // is an empty word.
      args.prompt = std::string(word);
      have_prompt = true;
    } else {
      return Error(ErrorKind::InvalidInput, "only one PROMPT may be given");
    }
  }
  // The Copilot CLI picks its own service: --base-url means nothing there.
  const bool base_url_needed = args.provider != "copilot";
  // Can only be decided after the loop, because --provider may come after the other switches. With
  // provider "copilot" the three others suffice; with another provider a missing --base-url is an
  // error.
  if (!have[0] || !have[1] || (!have[2] && base_url_needed) || !have[3]) {
    return Error(ErrorKind::InvalidInput, "--workspace, --provider, --base-url and --model are required");
  }
  if (!have_prompt) return Error(ErrorKind::InvalidInput, "PROMPT is missing");
  return args;
}

// The kind has a default, ChatGpt, so a separate flag is needed to notice that no provider was
// named. A second plain word is refused before it is matched: "xai foo" complains about two
// providers and not about an unknown one.
Result<SignInArgs> parse_signin_args(int argc, char** argv) {
  SignInArgs args;
  bool have_kind = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--open-with") {
      if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, "--open-with needs a value");
      args.open_with = std::string(argv[++i]);
    } else if (word.starts_with("--")) {
      return Error(ErrorKind::InvalidInput, "unknown switch " + std::string(word));
    } else if (have_kind) {
      return Error(ErrorKind::InvalidInput, "only one provider may be given");
    } else if (word == "chatgpt") {
      args.kind = SignInKind::ChatGpt, have_kind = true;
    } else if (word == "xai") {
      args.kind = SignInKind::Xai, have_kind = true;
    } else if (word == "xai-device") {
      args.kind = SignInKind::XaiDevice, have_kind = true;
    } else {
      return Error(ErrorKind::InvalidInput, "the provider must be chatgpt, xai or xai-device");
    }
  }
  if (!have_kind) return Error(ErrorKind::InvalidInput, "the provider is missing");
  return args;
}

namespace {

// One command word out of `words` and a required --workspace, as `roster`
// and `autonomy` take them: the index of the word and the workspace.
struct WordAndWorkspace {
  // Zero is also the index of the first word, so the value means something only once the parser
  // has seen a word; it returns no result without one.
  std::size_t word = 0;
  std::string workspace;
};

// The command name and the choices serve only the error texts; what is accepted depends on words
// alone. The caller gets a position back and must map it by the order of its own list.
Result<WordAndWorkspace> parse_word_and_workspace(int argc, char** argv, std::string_view command,
                                                  std::initializer_list<std::string_view> words,
                                                  std::string_view choices) {
  WordAndWorkspace args;
  bool have_word = false;
  bool have_workspace = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--workspace") {
      if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, "--workspace needs a value");
      args.workspace = argv[++i];
      have_workspace = true;
    } else if (word.starts_with("--")) {
      return Error(ErrorKind::InvalidInput, "unknown switch " + std::string(word));
    } else if (have_word) {
      return Error(ErrorKind::InvalidInput, "only one " + std::string(command) + " command may be given");
    } else {
      const auto found = std::find(words.begin(), words.end(), word);
      if (found == words.end()) {
        return Error(ErrorKind::InvalidInput,
                     "the " + std::string(command) + " command must be " + std::string(choices));
      }
      // With the words {"show", "toggle"}, "toggle" is found one place after begin and gives 1.
      args.word = static_cast<std::size_t>(found - words.begin());
      have_word = true;
    }
  }
  if (!have_word) return Error(ErrorKind::InvalidInput, "the " + std::string(command) + " command is missing");
  if (!have_workspace) return Error(ErrorKind::InvalidInput, "--workspace is required");
  return args;
}

}  // namespace

// Index 1 is "toggle" in the list passed here, so reordering the list would swap the two commands.
Result<AutonomyArgs> parse_autonomy_args(int argc, char** argv) {
  auto parsed = parse_word_and_workspace(argc, argv, "autonomy", {"show", "toggle"}, "show or toggle");
  if (!parsed) return parsed.error();
  return AutonomyArgs{parsed->word == 1, std::move(parsed->workspace)};
}

// As with autonomy, the comparison with 1 depends on "accept" staying second in the list.
Result<RosterArgs> parse_roster_args(int argc, char** argv) {
  auto parsed = parse_word_and_workspace(argc, argv, "roster", {"list", "accept"}, "list or accept");
  if (!parsed) return parsed.error();
  return RosterArgs{parsed->word == 1 ? RosterCommand::Accept : RosterCommand::List, std::move(parsed->workspace)};
}

namespace {

// A required --workspace, the other value switches in `switches`, and one
// TEXT (PROMPT or QUERY), as recall, brief, route and prompt take them. Each
// other switch's value goes to `take` as it is read, which may refuse it.
struct WorkspaceAndText {
  std::string workspace;
  std::string text;
};

// The switch list decides which names reach the callback, and --workspace is handled here without
// it. Unlike in run, a bare "--" is an unknown switch, so the text cannot begin with two dashes.
Result<WorkspaceAndText> parse_workspace_and_text(
    int argc, char** argv, std::initializer_list<std::string_view> switches, std::string_view text_name,
    const std::function<std::optional<Error>(std::string_view name, std::string value)>& take) {
  WorkspaceAndText args;
  bool have_workspace = false;
  bool have_text = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--workspace" || std::find(switches.begin(), switches.end(), word) != switches.end()) {
      if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, std::string(word) + " needs a value");
      std::string value = argv[++i];
      if (word == "--workspace") {
        args.workspace = std::move(value);
        have_workspace = true;
      } else if (std::optional<Error> refused = take(word, std::move(value))) {
        return *refused;
      }
    } else if (word.starts_with("--")) {
      return Error(ErrorKind::InvalidInput, "unknown switch " + std::string(word));
    } else if (have_text) {
      return Error(ErrorKind::InvalidInput, "only one " + std::string(text_name) + " may be given");
    } else {
      args.text = std::string(word);
      have_text = true;
    }
  }
  if (!have_workspace) return Error(ErrorKind::InvalidInput, "--workspace is required");
  if (!have_text) return Error(ErrorKind::InvalidInput, std::string(text_name) + " is missing");
  return args;
}

}  // namespace

// The callback fills args while the words are read; workspace and text are moved in only after the
// whole parse succeeded. It can ignore the switch name because --max is the only one listed.
// Without --max the default of 5 stays.
Result<RecallArgs> parse_recall_args(int argc, char** argv) {
  RecallArgs args;
  auto parsed = parse_workspace_and_text(argc, argv, {"--max"}, "QUERY",
                                         [&](std::string_view, std::string v) -> std::optional<Error> {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Both tests are needed: ec catches text without leading digits and numbers too large for
    // size_t, the end check catches leftovers as in "5a".
    if (ec != std::errc() || end != v.data() + v.size()) {
      return Error(ErrorKind::InvalidInput, "--max needs a whole number");
    }
    args.max = n;
    return std::nullopt;
  });
  if (!parsed) return parsed.error();
  args.workspace = std::move(parsed->workspace);
  args.query = std::move(parsed->text);
  return args;
}

// With an empty switch list the callback is never called; it is there because the helper takes
// one. Any switch except --workspace is therefore unknown.
Result<RouteArgs> parse_route_args(int argc, char** argv) {
  auto parsed = parse_workspace_and_text(argc, argv, {}, "PROMPT",
                                         [](std::string_view, std::string) { return std::optional<Error>(); });
  if (!parsed) return parsed.error();
  return RouteArgs{std::move(parsed->workspace), std::move(parsed->text)};
}

// The callback picks the field by name and treats whatever is not --agent as --session. That holds
// only while the list has just these two, so a third switch needs its own case.
Result<PromptArgs> parse_prompt_args(int argc, char** argv) {
  PromptArgs args;
  auto parsed = parse_workspace_and_text(argc, argv, {"--agent", "--session"}, "PROMPT",
                                         [&](std::string_view name, std::string v) -> std::optional<Error> {
    (name == "--agent" ? args.agent : args.session) = std::move(v);
    return std::nullopt;
  });
  if (!parsed) return parsed.error();
  args.workspace = std::move(parsed->workspace);
  args.prompt = std::move(parsed->text);
  return args;
}

// No plain word is allowed, so anything other than --workspace is refused at once; the wording
// tells a switch ("unknown switch --max") from a stray word ("unexpected foo"). The stats command
// is parsed through this function too, so a switch added here would be accepted there as well.
Result<UsageArgs> parse_usage_args(int argc, char** argv) {
  UsageArgs args;
  bool have_workspace = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word != "--workspace") {
      return Error(ErrorKind::InvalidInput, word.starts_with("--") ? "unknown switch " + std::string(word)
                                                                   : "unexpected " + std::string(word));
    }
    if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, "--workspace needs a value");
    args.workspace = std::string(argv[++i]);
    have_workspace = true;
  }
  if (!have_workspace) return Error(ErrorKind::InvalidInput, "--workspace is required");
  return args;
}

}  // namespace vessarin::driver
