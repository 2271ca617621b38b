/*
 * Keeps a JSON list of proposals, each tying a team file's path to the SHA-256 of its content.
 * Staging normalizes the path, hashes the file and then, under the brain write lock, loads the
 * list, swaps in the new entry and saves. Selecting loads the same list and hashes every chosen
 * file again, so an edit made after staging is noticed. A separate function reads the memory
 * records in the team folder and does not touch the outbox.
 */
#include "brain/team/outbox.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "util/encoding.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::team {

namespace {

// The order is a contract: the reader fills `fields` by this index and moves them by position into
// TeamPublicationProposal. A new key also needs the two 5s below and the writer changed.
constexpr std::string_view kProposalKeys[] = {"id", "rel_path", "revision", "kind", "created_at"};

Error outbox_unreadable(std::string_view why) {
  return Error(ErrorKind::InvalidData, "Team outbox is unreadable: " + std::string(why));
}

Result<TeamPublicationProposal> outbox_proposal_from_json(const Json& value, std::size_t index) {
  // The index counts from 0, so the second entry is reported as "proposal 1".
  const std::string where = "proposal " + std::to_string(index);
  if (!value.is_object()) return Error(ErrorKind::InvalidData, where + " is not an object");
  std::string fields[5];
  for (std::size_t i = 0; i < 5; ++i) {
    const Json* member = json::find_member(value, kProposalKeys[i]);
    if (member == nullptr) return Error(ErrorKind::InvalidData, where + ": missing field `" + std::string(kProposalKeys[i]) + "`");
    if (!member->is_string()) {
      return Error(ErrorKind::InvalidData, where + ": field `" + std::string(kProposalKeys[i]) + "` is not a string");
    }
    fields[i] = member->get<std::string>();
  }
  return TeamPublicationProposal{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                                 std::move(fields[3]), std::move(fields[4])};
}

// Only `text` is folded, so `prefix` must already be lower case. Bytes outside A-Z are compared as
// they are.
bool ascii_lower_starts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

stdfs::path team_outbox_path(const stdfs::path& workspace) { return brain::brain_dir(workspace) / "team-outbox.json"; }

std::string team_outbox_text(const TeamOutbox& outbox) {
  Json root = Json::object();
  root["version"] = outbox.version;
  Json list = Json::array();
  for (const TeamPublicationProposal& p : outbox.proposals) {
    Json item = Json::object();
    item["id"] = p.id;
    item["rel_path"] = p.rel_path;
    item["revision"] = p.revision;
    item["kind"] = p.kind;
    item["created_at"] = p.created_at;
    list.push_back(std::move(item));
  }
  root["proposals"] = std::move(list);
  return json::dump_pretty(root) + "\n";
}

Result<TeamOutbox> parse_team_outbox(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const Json& root = *parsed;
  if (!root.is_object()) return Error(ErrorKind::InvalidData, "the outbox is not a JSON object");
  TeamOutbox outbox;
  // Overrides the default of 1, which stands for a missing file. A file without "version" loads as
  // 0 and is written back as 0.
  outbox.version = 0;
  if (const Json* version = json::find_member(root, "version"); version != nullptr) {
    // Negative and fractional numbers fail the type test. 4294967295 is accepted and 4294967296
    // refused; the range is tested before the cast, which would turn the latter into 0.
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 0xffffffffULL) {
      return Error(ErrorKind::InvalidData, "field `version` is not an unsigned 32-bit integer");
    }
    outbox.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  }
  // An absent list means no proposals, but one bad entry rejects the whole text, so a partly read
  // list is never returned.
  if (const Json* list = json::find_member(root, "proposals"); list != nullptr) {
    if (!list->is_array()) return Error(ErrorKind::InvalidData, "field `proposals` is not a list");
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto proposal = outbox_proposal_from_json((*list)[i], i);
      if (!proposal) return proposal.error();
      outbox.proposals.push_back(std::move(*proposal));
    }
  }
  return outbox;
}

Result<TeamOutbox> load_team_outbox(const stdfs::path& workspace) {
  auto text = brain::read_to_string_with_retry(team_outbox_path(workspace));
  if (!text) {
    // Only a missing file counts as empty. If other failures did too, the next staging would save
    // a list of one over proposals that merely could not be read.
    if (text.error().kind == ErrorKind::NotFound) return TeamOutbox{};
    return outbox_unreadable(text.error().message);
  }
  auto outbox = parse_team_outbox(*text);
  if (!outbox) return outbox_unreadable(outbox.error().message);
  return outbox;
}

// Takes no lock itself. A caller that changes a loaded outbox must hold the brain write lock from
// the load through this save, as staging does.
Status save_team_outbox(const stdfs::path& workspace, const TeamOutbox& outbox) {
  std::error_code ec;
  stdfs::create_directories(brain::brain_dir(workspace), ec);
  if (ec) return Error(ErrorKind::Io, ec.message(), ec.value());
  return brain::write_file_atomically(team_outbox_path(workspace), team_outbox_text(outbox));
}

Result<std::string> normalize_team_path(std::string_view path) {
  std::string text(path);
  // Backslashes go first so that ".\.vessarin-team\a.json" turns into "./.vessarin-team/a.json"
  // and then loses its "./" below.
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view rest = text;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  std::string normal(rest);
  // A NUL would cut the name short where the system opens it: the file read
  // would not be the one named.
  const bool inside = normal.find("..") == std::string::npos && normal.find('\0') == std::string::npos &&
                      ((normal.size() == kTeamFolderName.size() && ascii_lower_starts_with(normal, kTeamFolderName)) ||
                       ascii_lower_starts_with(normal, std::string(kTeamFolderName) + "/"));
  // The folder's own name passes, as does ".Vessarin-Team/a.json" with its case kept.
  // ".vessarin-team-old/a.json" fails for want of the slash, and ".." is refused anywhere, even
  // inside a name like "a..json".
  if (!inside) {
    return Error(ErrorKind::InvalidInput,
                 "Team publication path `" + normal + "` is outside " + std::string(kTeamFolderName) + "/.");
  }
  return normal;
}

// Staging and verification both hash through here, so their revisions can be compared as plain
// strings.
std::string content_revision(std::string_view bytes) { return encoding::sha256_hex(bytes); }

Result<TeamPublicationProposal> stage_team_proposal(const stdfs::path& workspace, std::string_view id,
                                                    std::string_view path, std::string_view kind) {
  auto normal = normalize_team_path(path);
  if (!normal) return normal.error();
  const stdfs::path file = workspace / *normal;
  // Reading and hashing happen before the lock is taken, so a large file does not keep other
  // writers waiting.
  auto bytes = fs::read_file(file);
  if (!bytes) {
    return Error(bytes.error().kind, "Cannot enqueue " + std::string(id) + ": " + file.string() + " is unreadable (" +
                                         bytes.error().message + ").");
  }
  TeamPublicationProposal proposal{std::string(id), *normal, content_revision(*bytes), std::string(kind),
                                   timefmt::rfc3339_ms(system_clock().now_ms())};
  // Held until the function returns. Without it, two stagings could load the same list and the
  // later save would drop the other's proposal.
  auto lock = brain::BrainWriteLock::acquire(workspace);
  if (!lock) return lock.error();
  auto outbox = load_team_outbox(workspace);
  if (!outbox) return outbox.error();
  // Staging "a" again in [a, b] gives [b, a]: ids stay unique and the newest entry stands last.
  std::erase_if(outbox->proposals, [&](const TeamPublicationProposal& p) { return p.id == id; });
  outbox->proposals.push_back(proposal);
  if (auto saved = save_team_outbox(workspace, *outbox); !saved) return saved.error();
  return proposal;
}

Status stage_team_memory(const stdfs::path& team_folder, std::string_view memory_id) {
  const std::string last = team_folder.filename().string();
  // Any other folder name returns success, so callers can pass a folder without checking first
  // whether it is a team folder.
  if (last != kTeamFolderName && last != ".halvicor-team") return {};
  const stdfs::path workspace = team_folder.has_parent_path() ? team_folder.parent_path() : team_folder;
  // The id "m1" stages ".vessarin-team/m1.json". The record must already be on disk, because
  // staging reads it to compute the revision.
  auto staged = stage_team_proposal(workspace, memory_id,
                                    std::string(kTeamFolderName) + "/" + std::string(memory_id) + ".json", "memory");
  if (!staged) return staged.error();
  return {};
}

Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) {
  std::vector<memory::MemoryRecord> records;
  std::error_code ec;
  stdfs::directory_iterator it(team_folder, ec);
  if (ec) {
    // A workspace without a team folder simply has no records; every other failure to open is
    // reported.
    if (ec == std::errc::no_such_file_or_directory) return records;
    return Error(ErrorKind::Io, team_folder.string() + ": " + ec.message(), ec.value());
  }
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(ErrorKind::Io, team_folder.string() + ": " + ec.message(), ec.value());
    const stdfs::path entry = it->path();
    // The comparison is exact, so "A.JSON" is not read.
    if (entry.extension() != ".json") continue;
    auto text = brain::read_to_string_with_retry(entry);
    if (!text) return Error(text.error().kind, entry.string() + ": " + text.error().message, text.error().os_code);
    auto record = memory::parse_memory_record(*text);
    if (!record) return Error(ErrorKind::InvalidData, entry.string() + ": " + record.error().message);
    records.push_back(std::move(*record));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check. Without this test a cut-off listing would pass as complete.
  if (ec) return Error(ErrorKind::Io, team_folder.string() + ": " + ec.message(), ec.value());
  return records;
}

Result<std::vector<TeamPublicationProposal>> select_verified_proposals(
    const stdfs::path& workspace, const std::optional<std::vector<std::string>>& ids) {
  // Reads without the lock; since saves replace the file atomically, this sees either the old or
  // the new outbox in full.
  auto outbox = load_team_outbox(workspace);
  if (!outbox) return outbox.error();
  std::vector<TeamPublicationProposal> taken;
  // Absent ids select the whole outbox, while a present but empty list selects nothing. An id
  // given twice is taken twice.
  if (ids) {
    for (const std::string& id : *ids) {
      auto found = std::find_if(outbox->proposals.begin(), outbox->proposals.end(),
                                [&](const TeamPublicationProposal& p) { return p.id == id; });
      // One unknown id fails the whole request, so the caller never gets a shorter selection than
      // it asked for.
      if (found == outbox->proposals.end()) {
        return Error(ErrorKind::NotFound,
                     "No team publication proposal `" + id + "`. Stage the memory or skill first.");
      }
      taken.push_back(*found);
    }
  } else {
    taken = outbox->proposals;
  }
  for (const TeamPublicationProposal& p : taken) {
    // A NUL in a stored path would have the system open a shorter name: no
    // file of that name can exist.
    auto bytes = p.rel_path.find('\0') == std::string::npos ? fs::read_file(workspace / p.rel_path)
                                                              : Result<std::string>(Error(ErrorKind::InvalidInput, "NUL"));
    if (!bytes) {
      return Error(ErrorKind::NotFound, "Proposal `" + p.id + "` path `" + p.rel_path + "` is missing; left unstaged.");
    }
    // The match holds for the moment of reading. The file can change afterwards, and the returned
    // proposal still carries the revision to compare against.
    if (content_revision(*bytes) != p.revision) {
      return Error(ErrorKind::InvalidData, "Proposal `" + p.id +
                                               "` changed since it was staged (revision mismatch). Re-stage the "
                                               "exact content before publishing.");
    }
  }
  return taken;
}

}  // namespace vessarin::team
