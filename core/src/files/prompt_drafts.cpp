#include "files/prompt_drafts.hpp"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "files/attachment_kinds.hpp"
#include "files/image_data.hpp"
#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::files {

namespace stdfs = std::filesystem;

namespace {

// Far above 10,000 drafts with their pictures; a larger file is not one this
// program wrote, and reading it whole would only take the memory.
constexpr std::size_t kDraftsFileMax = 512u * 1024 * 1024;
// Pictures and documents attached to a draft are read up to this size.
constexpr std::size_t kDraftFileMax = 256u * 1024 * 1024;

Error drafts_error(std::string what) { return Error(ErrorKind::InvalidData, std::move(what)); }

Result<std::string> draft_string(const Json& v, std::string_view what) {
  if (!v.is_string()) return drafts_error(std::string(what) + " is not a string");
  return v.get<std::string>();
}

Result<PromptDraftDoc> parse_draft_doc(const Json& v) {
  PromptDraftDoc d;
  const Json* name = nullptr;
  const Json* context = nullptr;
  const Json* source = nullptr;
  const Json* staged = nullptr;
  if (v.is_object()) {
    name = json::find_member(v, "name");
    context = json::find_member(v, "context_path");
    source = json::find_member(v, "source");
    staged = json::find_member(v, "staged_rel");
  } else if (v.is_array()) {
    if (v.size() < 3 || v.size() > 4) return drafts_error("a document array holds 3 or 4 values");
    name = &v[0];
    context = &v[1];
    source = &v[2];
    if (v.size() == 4) staged = &v[3];
  } else {
    return drafts_error("a document is neither an object nor an array");
  }
  if (!name || !context || !source) return drafts_error("a document lacks its name, context_path or source");
  auto n = draft_string(*name, "name");
  if (!n) return n.error();
  auto c = draft_string(*context, "context_path");
  if (!c) return c.error();
  auto s = draft_string(*source, "source");
  if (!s) return s.error();
  d.name = std::move(*n);
  d.context_path = std::move(*c);
  d.source = std::move(*s);
  if (staged) {
    auto r = draft_string(*staged, "staged_rel");
    if (!r) return r.error();
    d.staged_rel = std::move(*r);
  }
  return d;
}

Result<PromptDraft> parse_one_draft(const Json& v) {
  const Json* id = nullptr;
  const Json* text = nullptr;
  const Json* images = nullptr;
  const Json* documents = nullptr;
  if (v.is_object()) {
    id = json::find_member(v, "id");
    text = json::find_member(v, "text");
    images = json::find_member(v, "images");
    documents = json::find_member(v, "documents");
  } else if (v.is_array()) {
    if (v.size() < 2 || v.size() > 4) return drafts_error("a draft array holds 2 to 4 values");
    id = &v[0];
    text = &v[1];
    if (v.size() >= 3) images = &v[2];
    if (v.size() == 4) documents = &v[3];
  } else {
    return drafts_error("a draft is neither an object nor an array");
  }
  if (!id || !id->is_number_unsigned()) return drafts_error("a draft's id is missing or not an unsigned integer");
  if (!text) return drafts_error("a draft lacks its text");
  PromptDraft d;
  d.id = id->get<std::uint64_t>();
  auto t = draft_string(*text, "text");
  if (!t) return t.error();
  d.text = std::move(*t);
  if (images) {
    if (!images->is_array()) return drafts_error("images is not an array");
    for (const Json& i : *images) {
      auto s = draft_string(i, "an image");
      if (!s) return s.error();
      d.images.push_back(std::move(*s));
    }
  }
  if (documents) {
    if (!documents->is_array()) return drafts_error("documents is not an array");
    for (const Json& doc : *documents) {
      auto p = parse_draft_doc(doc);
      if (!p) return p.error();
      d.documents.push_back(std::move(*p));
    }
  }
  return d;
}

bool staged_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_decimal_name(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The real staging root: draft-attachments as a folder of its own (not a
// link), resolved; nothing when it is missing or a link.
std::optional<stdfs::path> real_attachments_root(const stdfs::path& workspace) {
  const stdfs::path root = draft_attachments_dir(workspace);
  std::error_code ec;
  const stdfs::file_status st = stdfs::symlink_status(root, ec);
  if (ec || st.type() != stdfs::file_type::directory) return std::nullopt;
  stdfs::path real = stdfs::canonical(root, ec);
  if (ec) return std::nullopt;
  return real;
}

// The draft's own staging folder, made when missing; nothing when it or
// draft-attachments is a link or not a folder.
std::optional<stdfs::path> make_staging_dir(const stdfs::path& workspace, std::uint64_t id) {
  std::error_code ec;
  stdfs::create_directories(draft_attachments_dir(workspace), ec);
  const std::optional<stdfs::path> root = real_attachments_root(workspace);
  if (!root) return std::nullopt;
  const stdfs::path dir = *root / std::to_string(id);
  stdfs::create_directory(dir, ec);
  const stdfs::file_status st = stdfs::symlink_status(dir, ec);
  if (ec || st.type() != stdfs::file_type::directory) return std::nullopt;
  return dir;
}

// Writes `text` to a new file: 0, or the errno (EEXIST when the name is
// taken: nothing is ever overwritten, links included).
int write_new_file(const stdfs::path& path, std::string_view text) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) return errno != 0 ? errno : EIO;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    std::error_code ec;
    stdfs::remove(path, ec);
    return EIO;
  }
  return 0;
}

PromptDraft* find_draft(std::vector<PromptDraft>& drafts, std::uint64_t id) {
  for (PromptDraft& d : drafts) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The path of `file` below the workspace with "/" separators, when both
// resolve and it lies inside.
std::optional<std::string> workspace_relative(const stdfs::path& workspace, const stdfs::path& file) {
  std::error_code ec1;
  std::error_code ec2;
  const stdfs::path root = stdfs::canonical(workspace, ec1);
  const stdfs::path real = stdfs::canonical(file, ec2);
  if (ec1 || ec2) return std::nullopt;
  const std::optional<stdfs::path> below = fs::path_below(root, real);
  if (!below || below->empty()) return std::nullopt;
  return below->generic_string();
}

}  // namespace

stdfs::path prompt_drafts_path(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.prompt_drafts(); }
stdfs::path draft_attachments_dir(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.dot() / "draft-attachments";
}
stdfs::path draft_staging_dir(const stdfs::path& workspace, std::uint64_t id) {
  return draft_attachments_dir(workspace) / std::to_string(id);
}

std::string prompt_drafts_text(const std::vector<PromptDraft>& drafts) {
  Json out = Json::array();
  for (const PromptDraft& d : drafts) {
    Json docs = Json::array();
    for (const PromptDraftDoc& doc : d.documents) {
      Json o = Json::object();
      o["name"] = doc.name;
      o["context_path"] = doc.context_path;
      o["source"] = doc.source;
      o["staged_rel"] = doc.staged_rel;
      docs.push_back(std::move(o));
    }
    Json o = Json::object();
    o["id"] = d.id;
    o["text"] = d.text;
    o["images"] = d.images;
    o["documents"] = std::move(docs);
    out.push_back(std::move(o));
  }
  return json::dump_pretty(out);
}

Result<std::vector<PromptDraft>> parse_prompt_drafts(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  if (!parsed->is_array()) return drafts_error("the drafts file is not an array");
  std::vector<PromptDraft> out;
  out.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto d = parse_one_draft((*parsed)[i]);
    if (!d) return drafts_error("draft " + std::to_string(i + 1) + ": " + d.error().message);
    out.push_back(std::move(*d));
  }
  return out;
}

std::uint64_t next_draft_id(const std::vector<PromptDraft>& drafts) {
  std::uint64_t largest = 0;
  for (const PromptDraft& d : drafts) largest = std::max(largest, d.id);
  if (drafts.empty()) return 1;
  return largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1;
}

Status save_prompt_drafts(const stdfs::path& workspace, const std::vector<PromptDraft>& drafts) {
  const stdfs::path path = prompt_drafts_path(workspace);
  std::error_code ec;
  stdfs::create_directories(path.parent_path(), ec);
  return fs::write_file_atomic(path, prompt_drafts_text(drafts));
}

PromptDraftsLoad load_prompt_drafts(const stdfs::path& workspace, const Clock& clock) {
  PromptDraftsLoad load;
  const stdfs::path path = prompt_drafts_path(workspace);
  auto text = fs::read_regular_file(path, kDraftsFileMax);
  if (!text && text.error().kind == ErrorKind::NotFound) {
    sweep_draft_staging(workspace, load.drafts);
    return load;
  }
  Result<std::vector<PromptDraft>> drafts = text ? parse_prompt_drafts(*text) : Result<std::vector<PromptDraft>>(text.error());
  if (!drafts) {
    // Kept for the operator: the next save must not turn it into "[]".
    if (auto moved = fs::move_aside_corrupt(path, clock)) load.moved_to = *moved;
    return load;
  }
  load.drafts = std::move(*drafts);
  load.next_id = next_draft_id(load.drafts);
  sweep_draft_staging(workspace, load.drafts);
  return load;
}

void sweep_draft_staging(const stdfs::path& workspace, const std::vector<PromptDraft>& drafts) {
  const std::optional<stdfs::path> root = real_attachments_root(workspace);
  if (!root) return;
  std::set<std::string> kept;
  for (const PromptDraft& d : drafts) kept.insert(std::to_string(d.id));
  std::error_code ec;
  std::vector<stdfs::path> doomed;
  for (stdfs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_decimal_name(name) || kept.count(name) != 0) continue;
    std::error_code st_ec;
    if (it->symlink_status(st_ec).type() != stdfs::file_type::directory || st_ec) continue;
    doomed.push_back(it->path());
  }
  for (const stdfs::path& p : doomed) {
    std::error_code rm_ec;
    stdfs::remove_all(p, rm_ec);
  }
}

std::optional<stdfs::path> resolve_staged_document(const stdfs::path& workspace, std::uint64_t id,
                                                   std::string_view staged_rel) {
  const std::string prefix = std::to_string(id) + "/";
  if (!staged_rel.starts_with(prefix)) return std::nullopt;
  const std::string_view name = staged_rel.substr(prefix.size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name) {
    if (!staged_name_char(c)) return std::nullopt;
  }
  const std::optional<stdfs::path> root = real_attachments_root(workspace);
  if (!root) return std::nullopt;
  std::error_code ec;
  const stdfs::path real = stdfs::canonical(*root / std::to_string(id) / std::string(name), ec);
  if (ec || !fs::path_within(*root / std::to_string(id), real) || real == *root / std::to_string(id)) return std::nullopt;
  return real;
}

void remove_draft_staging(const stdfs::path& workspace, std::uint64_t id) {
  const std::optional<stdfs::path> root = real_attachments_root(workspace);
  if (!root) return;
  const stdfs::path dir = *root / std::to_string(id);
  std::error_code ec;
  if (stdfs::symlink_status(dir, ec).type() != stdfs::file_type::directory) return;
  stdfs::remove_all(dir, ec);
}

void remove_staged_document(const stdfs::path& workspace, std::uint64_t id, std::string_view staged_rel) {
  const std::optional<stdfs::path> file = resolve_staged_document(workspace, id, staged_rel);
  if (!file) return;
  std::error_code ec;
  stdfs::remove(*file, ec);
}

std::string staged_file_name(std::string_view display_name) {
  std::string out(display_name);
  for (char& c : out) {
    if (!staged_name_char(c)) c = '_';
  }
  return out;
}

void attach_files_to_draft(std::vector<PromptDraft>& drafts, const stdfs::path& workspace, std::uint64_t id,
                           const std::vector<stdfs::path>& paths, bool images_only) {
  for (const stdfs::path& path : paths) {
    if (is_image_path(path)) {
      PromptDraft* draft = find_draft(drafts, id);
      if (!draft) continue;
      auto bytes = fs::read_regular_file(path, kDraftFileMax);
      if (!bytes) continue;
      auto image = normalise_image(*bytes, image_mime_for_path(path));
      if (!image) continue;
      draft->images.push_back(data_url(image->mime, image->bytes));
      continue;
    }
    if (images_only) continue;
    PromptDraft* draft = find_draft(drafts, id);
    if (!draft) continue;
    // The sixth document ends the call; checked before anything is staged,
    // so no copy is left without its draft.
    if (draft->documents.size() >= kMaxDraftDocuments) return;
    std::optional<std::string> content;
    bool read_tried = false;
    const auto read_text = [&]() -> const std::optional<std::string>& {
      if (!read_tried) {
        read_tried = true;
        if (auto b = fs::read_regular_file(path, kDraftFileMax)) content = std::move(*b);
      }
      return content;
    };
    const auto utf8 = [&] { return read_text() && text::is_valid_utf8(*read_text()); };
    if (const std::optional<std::string> rel = workspace_relative(workspace, path)) {
      if (is_text_document_path(*rel) || utf8()) {
        PromptDraftDoc doc;
        const std::string file_name = stdfs::path(*rel).filename().string();
        doc.name = file_name.empty() ? *rel : file_name;
        doc.context_path = *rel;
        doc.source = "workspace";
        bool dup = false;
        for (const PromptDraftDoc& held : draft->documents) {
          dup |= held.source == "workspace" && held.context_path == doc.context_path;
        }
        if (!dup) draft->documents.push_back(std::move(doc));
        continue;
      }
    }
    if (!is_text_document_path(path) && !utf8()) continue;
    if (!read_text() || !text::is_valid_utf8(*content)) continue;
    const std::string file_name = path.filename().string();
    const std::string display = !file_name.empty() && text::is_valid_utf8(file_name) ? file_name : "document.txt";
    const std::optional<stdfs::path> dir = make_staging_dir(workspace, id);
    if (!dir) continue;
    const std::string base = staged_file_name(display);
    std::optional<std::string> staged;
    int err = write_new_file(*dir / base, *content);
    if (err == 0) {
      staged = base;
    } else if (err == EEXIST) {
      const stdfs::path b(base);
      const std::string stem = b.stem().empty() ? "doc" : b.stem().string();
      const std::string ext = b.extension().string();
      for (int n = 2; n <= 999 && !staged && err == EEXIST; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + ext;
        err = write_new_file(*dir / candidate, *content);
        if (err == 0) staged = candidate;
      }
    }
    if (!staged) continue;
    PromptDraftDoc doc;
    doc.name = display;
    doc.context_path = "attached/" + display;
    doc.source = "external";
    doc.staged_rel = std::to_string(id) + "/" + *staged;
    draft->documents.push_back(std::move(doc));
  }
}

}  // namespace vessarin::files
