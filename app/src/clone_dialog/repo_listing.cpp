// The operator's GitHub repositories through `gh repo list`, read strictly.
// The only file of the dialog that includes the JSON reader.
#include <string>
#include <utility>
#include <vector>

#include "clone_dialog/clone_dialog.hpp"
#include "git/base/github_cli.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"

namespace vessarin::app::clone_dialog {

namespace {

// A listing of an account with many repositories still ends well inside this.
constexpr std::int64_t kRepoListLimitMs = 60 * 1000;

// A field's position here is the index read_gh_repo branches on: 0 nameWithOwner, 1 url, 2 sshUrl,
// 3 description, 4 isPrivate. Inserting or reordering entries means changing those branches too,
// and the names must match the --json list in gh_repo_list_args.
constexpr json::FieldSpec kGhRepoFields[] = {
    {"nameWithOwner", true}, {"url", true}, {"sshUrl", false}, {"description", false}, {"isPrivate", false}};

// Converts one array element. The callback receives a field's index and value, and an error it
// returns ends the record, so a half-read repository is never handed back.
Result<GhRepo> read_gh_repo(const json::StrictDocument& doc, const json::SourceValue& element) {
  GhRepo repo;
  Status read = doc.read_record(element, "struct GhRepo", kGhRepoFields,
                                [&](std::size_t field, const json::SourceValue& v) -> Status {
                                  if (field == 4) {
                                    auto flag = doc.boolean(v);
                                    if (!flag) return flag.error();
                                    repo.is_private = *flag;
                                    return {};
                                  }
                                  // Only the description is read as optional text; the three
                                  // remaining fields go through doc.text below, where an error
                                  // rejects the record.
                                  if (field == 3) {
                                    auto description = doc.optional_text(v);
                                    if (!description) return description.error();
                                    repo.description = std::move(*description);
                                    return {};
                                  }
                                  auto text = doc.text(v);
                                  if (!text) return text.error();
                                  (field == 0 ? repo.name_with_owner : field == 1 ? repo.url : repo.ssh_url) =
                                      std::move(*text);
                                  return {};
                                });
  if (!read) return read.error();
  return repo;
}

// Puts the same prefix on syntax errors, a wrong root type and a bad element, so the caller sees
// one kind, InvalidData, for unusable output.
Error listing_parse_error(const Error& cause) {
  return Error(ErrorKind::InvalidData, "could not parse gh repo list: " + cause.message);
}

}  // namespace

// At most 200 repositories are asked for, so an account with more gets a partial list.
std::vector<std::string> gh_repo_list_args() {
  return {"repo", "list", "--limit", "200", "--json", "nameWithOwner,url,sshUrl,description,isPrivate"};
}

// All or nothing: one element that cannot be read fails the whole listing instead of being left
// out. An empty array is a valid, empty list.
Result<std::vector<GhRepo>> parse_gh_repo_list(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return listing_parse_error(parsed.error());
  const json::StrictDocument& doc = *parsed;
  if (doc.root().kind != json::SourceValue::Kind::Array) {
    return listing_parse_error(doc.invalid_type(doc.root(), "a sequence"));
  }
  std::vector<GhRepo> repos;
  repos.reserve(doc.root().elements.size());
  Status all = doc.read_elements(doc.root(), [&](const json::SourceValue& element) -> Status {
    auto repo = read_gh_repo(doc, element);
    if (!repo) return repo.error();
    repos.push_back(std::move(*repo));
    return {};
  });
  if (!all) return listing_parse_error(all.error());
  return repos;
}

// Blocks while gh runs, first for the probe and then for the listing; both carry the same stop
// flag, so cancelling reaches whichever is running.
Result<std::vector<GhRepo>> list_github_repos(const CancelFlag& stop) {
  git::CommandBounds probe;
  probe.stop = stop;
  // Without the tool there is simply no picker; the text is never shown.
  if (!git::gh_available(probe)) return Error(ErrorKind::NotFound, "failed to run gh: gh is not available");
  git::CommandBounds bounds;
  bounds.limit_ms = kRepoListLimitMs;
  bounds.stop = stop;
  auto outcome = git::run_gh_command(std::nullopt, gh_repo_list_args(), bounds);
  if (!outcome) return Error(outcome.error().kind, "failed to run gh: " + outcome.error().message);
  if (!outcome->exited_zero()) {
    // What gh wrote to stderr becomes the message. Output of "  no login\n" gives "no login",
    // while blank output gives the general text.
    const std::string_view err = text::trim(outcome->stderr_text);
    return Error(err.empty() ? std::string("gh repo list failed") : std::string(err));
  }
  return parse_gh_repo_list(outcome->stdout_text);
}

}  // namespace vessarin::app::clone_dialog
