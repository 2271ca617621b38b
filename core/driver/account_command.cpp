/*
 * Adds or updates a model account from the command line and reports the outcome as one JSON line
 * on stdout. The arguments are parsed first, and a mistake there goes to stderr as plain text with
 * the usage. After that the key is read from the environment, an engine is created for its secret
 * store and notices, and the settings code does the actual saving. Each failure past the parsing
 * ends in the same JSON error line.
 */
#include "account_command.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "engine/brain_services.hpp"
#include "engine/engine.hpp"
#include "settings/account_setup.hpp"
#include "util/env.hpp"

namespace vessarin::driver {

namespace {

// Text from the command line may hold invalid UTF-8, on which a plain dump() throws; the replace
// handler writes a replacement character instead. With indent -1, and newlines inside strings
// escaped, the record stays on one line.
void print_account_line(const Json& value) {
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Returns the exit status as well, so a caller can report and leave in one statement.
int fail_line(const std::string& op, const std::string& error) {
  Json line = Json::object();
  line["type"] = "Account";
  line["op"] = op;
  line["ok"] = false;
  line["error"] = error;
  print_account_line(line);
  return 1;
}

}  // namespace

// Required switches are checked after the loop, so their order is free. A repeated --model adds to
// the list, while for the other value switches the last one wins. An empty --provider or
// --base-url counts as missing.
Result<AccountArgs> parse_account_args(int argc, char** argv) {
  AccountArgs args;
  if (argc < 3 || std::string_view(argv[2]) != "add") {
    return Error(ErrorKind::InvalidInput, "the account operation is missing or unknown");
  }
  args.op = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--select") {
      args.select = true;
      continue;
    }
    // Unknown words are refused before a value is read. Past this test the word equals exactly one
    // of the names, so only one of the ifs below moves the value.
    if (word != "--provider" && word != "--base-url" && word != "--model" && word != "--id" && word != "--label" &&
        word != "--api-key-env") {
      return Error(ErrorKind::InvalidInput, "unknown argument " + std::string(word));
    }
    if (i + 1 >= argc) return Error(ErrorKind::InvalidInput, std::string(word) + " needs a value");
    // The next word is taken whatever it looks like: "--label --select" sets the label to
    // "--select" and leaves select false.
    std::string value = argv[++i];
    if (word == "--provider") args.provider = std::move(value);
    if (word == "--base-url") args.base_url = std::move(value);
    if (word == "--model") args.models.push_back(std::move(value));
    if (word == "--id") args.id = std::move(value);
    if (word == "--label") args.label = std::move(value);
    if (word == "--api-key-env") args.api_key_env = std::move(value);
  }
  if (args.provider.empty()) return Error(ErrorKind::InvalidInput, "--provider is required");
  if (args.base_url.empty()) return Error(ErrorKind::InvalidInput, "--base-url is required");
  if (args.models.empty()) return Error(ErrorKind::InvalidInput, "--model is required");
  return args;
}

int account_main(int argc, char** argv) {
  auto parsed = parse_account_args(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "vessarin-agent: %s\n%s", parsed.error().message.c_str(), kAccountUsage);
    return 2;
  }
  settings::AccountSetup setup;
  setup.id = parsed->id;
  setup.provider = parsed->provider;
  setup.label = parsed->label;
  setup.base_url = parsed->base_url;
  setup.models = parsed->models;
  // The first --model becomes the default: "--model a --model b" gives a. The parser has refused
  // an empty list, which front() depends on.
  setup.default_model = parsed->models.front();
  setup.select = parsed->select;
  if (parsed->api_key_env) {
    // Done before the engine is created, so an unset variable ends the command early. The error
    // names the variable only. Without --api-key-env, setup.api_key is left as it was constructed.
    std::optional<std::string> key = env::text(*parsed->api_key_env);
    if (!key) return fail_line(parsed->op, "The variable " + *parsed->api_key_env + " is not set.");
    setup.api_key = std::move(*key);
  }

  // Built like every engine of the program, on the brain services.
  engine::EngineOptions options;
  // The services must be added before create, which takes the options over.
  engine::add_brain_services(options);
  auto created = engine::Engine::create(std::move(options));
  if (!created) return fail_line(parsed->op, created.error().message);
  engine::Engine& services = **created;
  auto account =
      settings::add_or_update_account(settings::UserFolders::for_user(), services.secrets(), setup, services.notices());
  if (!account) return fail_line(parsed->op, account.error().message);
  Json line = Json::object();
  line["type"] = "Account";
  line["op"] = parsed->op;
  line["ok"] = true;
  line["account"] = credentials::account_to_json(*account);
  line["selected"] = parsed->select;
  print_account_line(line);
  return 0;
}

}  // namespace vessarin::driver
