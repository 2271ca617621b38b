/*
 * Turns one command line into one memory operation on a workspace and one JSON line on standard
 * output. The words are parsed into a MemoryArgs first, so a bad command line ends with the usage
 * on standard error before an engine is built. The engine then supplies the environment the
 * operations share, and the operation name picks the branch that runs. Each branch ends through
 * done or fail_line, which print the line and give the exit status.
 */
#include "memory_command.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

#include "agent/vessarin/capture.hpp"
#include "app_start/process_values.hpp"
#include "engine/brain_services.hpp"
#include "engine/engine.hpp"
#include "memory/edits.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"

namespace vessarin::driver {

namespace {

// The parser accepts exactly these names, and memory_main tests for each of them but resolve,
// which is what remains at its end. A name added here without a branch would therefore run as
// resolve. std::less<> lets contains compare a string_view without building a string.
const std::set<std::string, std::less<>> kMemoryOps = {"remember", "team",    "correct", "archive",
                                                        "supersede", "restore", "promote", "resolve"};

void print_memory_line(const Json& value) {
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw here and
  // no line would be printed.
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Json ok_line(const MemoryArgs& args, std::string_view outcome) {
  Json line = Json::object();
  line["type"] = "Memory";
  line["op"] = args.op;
  line["ok"] = true;
  line["outcome"] = outcome;
  return line;
}

int fail_line(const MemoryArgs& args, const Error& error) {
  Json line = Json::object();
  line["type"] = "Memory";
  line["op"] = args.op;
  line["ok"] = false;
  line["error"] = error.message;
  print_memory_line(line);
  return 1;
}

// A null record leaves the key out. The status is 0 for not-found and conflict as well, so a
// script has to read the outcome to tell them from a change.
int done(Json line, const memory::MemoryRecord* record) {
  if (record != nullptr) line["record"] = memory::record_to_json(*record);
  print_memory_line(line);
  return 0;
}

}  // namespace

Result<MemoryArgs> parse_memory_args(int argc, char** argv) {
  MemoryArgs args;
  if (argc < 3 || !kMemoryOps.contains(std::string_view(argv[2]))) {
    return Error(ErrorKind::InvalidInput, "the memory operation is missing or unknown");
  }
  args.op = argv[2];
  bool have_subject = false;
  for (int i = 3; i < argc; ++i) {
    const std::string_view word = argv[i];
    // Taking the value advances the loop's own i: with --workspace at 3, the value is argv[4] and
    // the next word looked at is argv[5]. The value is taken as it stands, even when it begins
    // with dashes.
    const auto value = [&](std::string_view name) -> Result<std::string> {
      if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, std::string(name) + " needs a value");
      return std::string(argv[++i]);
    };
    if (word == "--workspace" || word == "--kind" || word == "--tag" || word == "--supersede" ||
        word == "--global" || word == "--origin") {
      auto v = value(word);
      if (!v) return v.error();
      // A repeated --tag or --supersede adds to its list; for the other switches the last value
      // wins.
      if (word == "--workspace") args.workspace = *v;
      if (word == "--kind") args.kind = *v;
      if (word == "--tag") args.tags.push_back(*v);
      if (word == "--supersede") args.supersede.push_back(*v);
      if (word == "--global") args.global = std::filesystem::path(*v);
      if (word == "--origin") args.origin = *v;
    } else if (word == "--") {
      // Lets a text that begins with dashes through, for one word only: after -- --draft --tag x
      // the subject is --draft and x is still read as a tag.
      if (i + 1 < argc && !have_subject) args.subject = argv[++i], have_subject = true;
    } else if (word.starts_with("--")) {
      return Error(ErrorKind::InvalidInput, "unknown switch " + std::string(word));
    } else if (have_subject) {
      return Error(ErrorKind::InvalidInput, "only one text or id may be given");
    } else {
      args.subject = std::string(word);
      have_subject = true;
    }
  }
  if (args.workspace.empty()) return Error(ErrorKind::InvalidInput, "--workspace is required");
  // The flag is tested, not the string, so an empty argument counts as a given subject.
  if (!have_subject) return Error(ErrorKind::InvalidInput, "the text or id is missing");
  // memory_main maps these three words and ignores others, so a wrong one has to stop here, or
  // resolve would run as if no origin had been named.
  if (args.origin && *args.origin != "project" && *args.origin != "global" && *args.origin != "team") {
    return Error(ErrorKind::InvalidInput, "--origin must be project, global or team");
  }
  return args;
}

int memory_main(int argc, char** argv) {
  auto parsed = parse_memory_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), kMemoryUsage);
    return 2;
  }
  MemoryArgs& args = *parsed;
  std::error_code ec;
  // With ec the test does not throw; a path that is missing or cannot be examined gives false and
  // ends here.
  if (!std::filesystem::is_directory(args.workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", args.workspace.c_str());
    return 1;
  }
  args.workspace = std::filesystem::absolute(args.workspace).lexically_normal();
  engine::EngineOptions options;
  options.register_builtin_tools = false;
  // --global names the global brain; else the operator's, as every program's engine has it.
  options.global_brain = args.global ? std::optional(std::filesystem::absolute(*args.global).lexically_normal())
                                     : app_start::operator_global_brain_dir();
  // The team capture stages on the same mission board as every program's
  // engine.
  engine::add_brain_services(options);
  auto created = engine::Engine::create(std::move(options));
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  // The engine belongs to created, which must stay alive as long as this reference is used.
  engine::Engine& services = **created;
  const memory::MemoryOpsEnv env = services.memory_env();
  const memory::MemoryKind kind = agent::vessarin::parse_memory_kind(args.kind);
  const std::filesystem::path& ws = args.workspace;

  if (args.op == "remember") {
    auto out = memory::remember_or_reinforce_memory(ws, kind, args.subject, args.tags, env);
    if (!out) return fail_line(args, out.error());
    return done(ok_line(args, out->reinforced() ? "reinforced" : "created"), &out->record);
  }
  if (args.op == "team") {
    auto out = agent::vessarin::remember_in_team(services.mission_board().get(), ws, kind, args.subject, args.tags, env);
    if (!out) return fail_line(args, out.error());
    return done(ok_line(args, out->kind == agent::vessarin::TeamCaptureOutcome::Kind::New ? "new" : "known"),
                &out->record);
  }
  if (args.op == "correct") {
    auto out = agent::vessarin::remember_correction(ws, kind, args.subject, args.tags, args.supersede, env);
    if (!out) return fail_line(args, out.error());
    // The superseded ids go into the line before done adds the record. The parser does not insist
    // on --supersede, so the list passed on may be empty.
    Json line = ok_line(args, "created");
    line["superseded"] = out->superseded;
    return done(std::move(line), &out->record);
  }
  if (args.op == "archive" || args.op == "supersede") {
    auto out = args.op == "archive" ? memory::archive_memory(ws, args.subject, env)
                                    : memory::supersede_memory(ws, args.subject, env);
    if (!out) return fail_line(args, out.error());
    // A false result is no failure: it prints ok true with not-found and exits with 0.
    return done(ok_line(args, *out ? "changed" : "not-found"), nullptr);
  }
  if (args.op == "restore") {
    auto out = memory::restore_memory(ws, args.subject, env);
    if (!out) return fail_line(args, out.error());
    using Kind = memory::RestoreOutcome::Kind;
    if (out->kind == Kind::NotFound) return done(ok_line(args, "not-found"), nullptr);
    // A conflict restores nothing to show as a record, so the line names the active correction
    // instead.
    if (out->kind == Kind::Conflict) {
      Json line = ok_line(args, "conflict");
      line["activeCorrection"] = out->active_correction;
      return done(std::move(line), nullptr);
    }
    return done(ok_line(args, "restored"), &out->record);
  }
  if (args.op == "promote") {
    // The next call dereferences this optional, so an empty one has to end here.
    if (!env.global_brain) return fail_line(args, Error("no global brain folder (set --global or VESSARIN_GLOBAL_BRAIN)"));
    auto out = memory::promote_memory_to_global(ws, *env.global_brain, args.subject, env);
    if (!out) return fail_line(args, out.error());
    return done(ok_line(args, out->kind == memory::PromoteOutcome::Kind::Promoted ? "promoted" : "linked"),
                &out->record);
  }
  // Without --origin this stays empty, and the lookup is given no origin.
  std::optional<memory::MemoryOrigin> origin;
  if (args.origin == "project") origin = memory::MemoryOrigin::Project;
  if (args.origin == "global") origin = memory::MemoryOrigin::Global;
  if (args.origin == "team") origin = memory::MemoryOrigin::Team;
  auto out = memory::resolve_memory_by_id(ws, origin, args.subject, env);
  if (!out) return fail_line(args, out.error());
  Json line = ok_line(args, "found");
  line["origin"] = memory::to_text(out->origin);
  return done(std::move(line), &out->record);
}

}  // namespace vessarin::driver
