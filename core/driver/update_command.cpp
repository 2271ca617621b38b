/*
 * Checks the build's update feed and prints the result as one JSON line, storing the offered
 * package when the operation is download. Both operations share the check, and the first failing
 * step ends the command through failed with status 1.
 */
#include "update_command.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "update/update_framework.hpp"
#include "util/json.hpp"

namespace vessarin::driver {

namespace {

// Hands the status back so that a caller can print and return in one statement.
int print_line(const Json& line, int status) {
  const std::string text = json::dump_compact(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return status;
}

Json update_line(std::string_view op, bool ok) {
  Json line = Json::object();
  line["type"] = "Update";
  line["op"] = op;
  line["ok"] = ok;
  return line;
}

int failed(std::string_view op, const Error& error) {
  Json line = update_line(op, false);
  line["error"] = error.message;
  return print_line(line, 1);
}

const char* outcome_name(update::CheckOutcome outcome) {
  switch (outcome) {
    case update::CheckOutcome::FeedEmpty: return "feed_empty";
    case update::CheckOutcome::NoUpdate: return "no_update";
    case update::CheckOutcome::Available: return "available";
  }
  // Reached only by a value outside the named cases; without a default label, compilers can warn
  // when a new enumerator is not handled.
  return "no_update";
}

}  // namespace

int update_main(int argc, char** argv) {
  // Any other word count leaves op empty, which fails the test below and prints the usage.
  const std::string_view op = argc == 3 ? std::string_view(argv[2]) : std::string_view();
  if (op != "check" && op != "download") {
    std::fputs(kUpdateUsage, stderr);
    return 2;
  }
  Result<std::unique_ptr<update::UpdateFramework>> framework =
      update::make_update_framework(update::update_sources_from_build());
  if (!framework) return failed(op, framework.error());
  Result<update::CheckResult> check = (*framework)->check_for_updates();
  if (!check) return failed(op, check.error());
  Json line = update_line(op, true);
  line["outcome"] = outcome_name(check->outcome);
  // An installed version that cannot be read only leaves its key out; the check still counts as
  // ok.
  if (Result<std::string> installed = (*framework)->installed_version()) line["installed"] = *installed;
  if (check->info) line["version"] = check->info->offer.version;
  // With nothing offered, download stores nothing and prints its line without a package, still
  // with status 0.
  if (op == "download" && check->info) {
    Result<std::filesystem::path> stored = (*framework)->download_update(*check->info);
    if (!stored) return failed(op, stored.error());
    line["package"] = stored->string();
  }
  return print_line(line, 0);
}

}  // namespace vessarin::driver
