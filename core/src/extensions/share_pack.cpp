/*
 * Moves extensions between a folder and a zip, and installs either kind into an extensions root.
 * Every route passes through a list of PackFile entries held in memory, each a "/"-separated
 * relative path with its bytes. collect_pack_files builds the list from a folder and
 * import_share_pack_zip builds it from an archive, both applying the count and size limits as they
 * go. write_extension_files turns a list into a new folder, and export_share_pack turns one into a
 * zip. An install therefore writes nothing until its source has been read in full and its manifest
 * has parsed.
 */
#include "extensions/share_pack.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/zip_reader.hpp"
#include "extensions/folders.hpp"
#include "extensions/manifest.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::extensions {

namespace stdfs = std::filesystem;

namespace {

std::string pack_size_error(std::string_view name) {
  return std::string(name) + " is larger than " + std::to_string(kPackMaxFileBytes) + " bytes";
}

std::string pack_zip_total_error() {
  return "zip is larger than " + std::to_string(kPackMaxTotalBytes) + " bytes uncompressed";
}

// Reads an entry through a counter: the entry stops at one byte past the
// per-file limit and the pack at one byte past the total, so a header that
// declares less than it inflates cannot fill memory.
Result<std::string> read_counted(const archive::ZipReader& zip, std::size_t index, const std::string& name,
                                 std::size_t& total) {
  std::string bytes;
  Result<std::uint64_t> read = zip.read(index, [&](std::string_view piece) -> Status {
    bytes.append(piece);
    // `total` is the caller's running sum over all entries, so the second limit also counts what
    // earlier entries inflated to.
    total += piece.size();
    if (bytes.size() > kPackMaxFileBytes) return Error(pack_size_error(name));
    if (total > kPackMaxTotalBytes) return Error(pack_zip_total_error());
    return {};
  });
  if (!read) return read.error();
  return bytes;
}

// The name's parts joined with "/"; none when a part is empty or hidden.
std::optional<std::string> rebuilt_entry_name(std::string_view raw) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = raw.find_first_of("/\\", start);
    const std::string_view part = raw.substr(start, end == std::string_view::npos ? raw.npos : end - start);
    if (part.empty() || part.front() == '.') return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out.append(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// True for a path with an empty part, a part starting with a dot, or a backslash. The dot rule
// covers ".." as well as hidden names, and the empty-part rule covers "/x", "a//b" and the empty
// path. It also applies to files collected from a folder, whose names are not rebuilt as zip entry
// names are.
bool pack_part_unsafe(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty() || part.front() == '.' || part.find('\\') != std::string_view::npos) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

Status collect_extension_files(const stdfs::path& root, const stdfs::path& dir, int depth, std::vector<PackFile>& files,
                               std::size_t& total) {
  // The first call passes depth 0, so a/b/c/f.txt is read at depth 3. A folder a/b/c/d is refused
  // on entry, even when it is empty.
  if (depth >= 4) return Error("extension folder nests files too deeply");
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return Error("cannot read " + dir.string() + ": " + ec.message());
  std::vector<stdfs::directory_entry> entries;
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error("cannot read " + dir.string() + ": " + ec.message());
    entries.push_back(*it);
  }
  for (const stdfs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code st_ec;
    const stdfs::file_status st = entry.symlink_status(st_ec);
    // The status is that of the link itself, so links are skipped rather than followed. Following
    // them could pull in files from elsewhere or walk in a circle.
    if (st_ec || stdfs::is_symlink(st)) continue;
    if (stdfs::is_directory(st)) {
      if (Status sub = collect_extension_files(root, entry.path(), depth + 1, files, total); !sub) return sub;
      continue;
    }
    if (!stdfs::is_regular_file(st)) continue;
    // `files` is shared by the whole recursion, so this counts the entire tree. Skipped entries do
    // not count, and exactly kPackMaxFiles files are still accepted.
    if (files.size() >= kPackMaxFiles) return Error("extension has more than " + std::to_string(kPackMaxFiles) + " files");
    std::error_code size_ec;
    const std::uintmax_t size = entry.file_size(size_ec);
    if (size_ec) return Error("cannot read " + entry.path().string() + ": " + size_ec.message());
    if (size > kPackMaxFileBytes) return Error(pack_size_error(entry.path().string()));
    // The sum is capped one past the limit, which is enough for the next test to fail. With a
    // limit of 100, a total of 90 and a file of 30, it becomes 101 and not 120. The per-file check
    // comes first, so the size added is already bounded.
    total = std::min<std::size_t>(kPackMaxTotalBytes + 1, total + static_cast<std::size_t>(size));
    if (total > kPackMaxTotalBytes) return Error("extension is larger than " + std::to_string(kPackMaxTotalBytes) + " bytes");
    const std::optional<stdfs::path> relative = fs::path_below(root, entry.path());
    if (!relative) return Error(entry.path().string() + " is outside the extension folder");
    std::string joined;
    // Joined by hand so that the stored path uses "/" whatever the platform's separator is; the
    // search for "extension.json" and the zip entry names rely on this form.
    for (const stdfs::path& part : *relative) {
      if (!joined.empty()) joined.push_back('/');
      joined += part.string();
    }
    if (joined.empty()) continue;
    // The bytes read are held to the limit too: a file that grew since its
    // size was taken is refused, not swallowed.
    Result<std::string> bytes = fs::read_regular_file(entry.path(), kPackMaxFileBytes + 1);
    if (!bytes) return Error("cannot read " + entry.path().string() + ": " + bytes.error().message);
    if (bytes->size() > kPackMaxFileBytes) return Error(pack_size_error(entry.path().string()));
    files.push_back(PackFile{std::move(joined), std::move(*bytes)});
  }
  return {};
}

Result<std::vector<PackFile>> collect_pack_files(const stdfs::path& folder) {
  const std::string missing = folder.string() + " has no extension.json";
  std::error_code ec;
  if (!stdfs::is_regular_file(folder / "extension.json", ec)) return Error(missing);
  std::vector<PackFile> files;
  std::size_t total = 0;
  if (Status walked = collect_extension_files(folder, folder, 0, files, total); !walked) return walked.error();
  // Needed despite the check at the top: that one follows links, whereas the walk skips them, so a
  // linked extension.json passes the first and is missing from the list.
  const bool has_manifest =
      std::any_of(files.begin(), files.end(), [](const PackFile& f) { return f.path == "extension.json"; });
  if (!has_manifest) return Error(missing);
  return files;
}

// Maps byte by byte, without merging or trimming dashes: "My Tool" gives "my-tool", and a two-byte
// UTF-8 letter gives "--". The result need not be a valid slug, so the caller tests it.
std::string slug_from_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back('-');
    }
  }
  return out;
}

Result<stdfs::path> write_extension_files(const stdfs::path& extensions_root, const stdfs::path& label,
                                          const std::vector<PackFile>& files) {
  // The manifest is found, parsed and checked before the disk is touched, so a refused pack leaves
  // the extensions root as it was.
  const auto manifest_file =
      std::find_if(files.begin(), files.end(), [](const PackFile& f) { return f.path == "extension.json"; });
  if (manifest_file == files.end()) return Error("share pack is missing extension.json");
  if (!text::is_valid_utf8(manifest_file->bytes)) return Error("extension.json is not UTF-8: invalid UTF-8 sequence");
  Result<Manifest> manifest = parse_manifest(manifest_file->bytes);
  if (!manifest) return Error("invalid extension.json: " + manifest.error().message);
  if (text::is_blank(manifest->id) || text::is_blank(manifest->name)) {
    return Error("extension.json is missing required id or name");
  }
  std::string folder_name = "ext";
  const std::string last =
      (label.filename().empty() ? label.parent_path().filename() : label.filename()).string();
  const std::string_view id = manifest->id;
  const std::size_t dot = id.rfind('.');
  // Only the part after the last dot is used: "acme.tools.Git Log" gives "git-log". An id without
  // a dot is used whole.
  const std::string from_id = slug_from_text(dot == std::string_view::npos ? id : id.substr(dot + 1));
  // The label wins when it is a valid slug, then the name made from the id; if neither is valid
  // the folder is called "ext".
  if (text::is_valid_utf8(last) && is_valid_slug(last)) {
    folder_name = last;
  } else if (is_valid_slug(from_id)) {
    folder_name = from_id;
  }
  const stdfs::path dest = extensions_root / folder_name;
  std::error_code ec;
  // Looks at the link itself, so a dangling link also counts as taken. If the status cannot be
  // read, the type is not `not_found` either, and the install stops here.
  if (stdfs::symlink_status(dest, ec).type() != stdfs::file_type::not_found) {
    return Error("destination `" + folder_name + "` already exists");
  }
  ec.clear();
  stdfs::create_directories(dest, ec);
  if (ec) return Error("cannot create " + dest.string() + ": " + ec.message());
  for (const PackFile& file : files) {
    // Each path is checked just before it is written, so earlier files may already be on disk.
    // Removing `dest` takes them away, and nothing older is lost because this call created the
    // folder.
    if (pack_part_unsafe(file.path)) {
      std::error_code rm_ec;
      stdfs::remove_all(dest, rm_ec);
      return Error("share pack contains an unsafe path");
    }
    const stdfs::path target = dest / stdfs::path(file.path);
    std::error_code dir_ec;
    stdfs::create_directories(target.parent_path(), dir_ec);
    if (dir_ec) return Error("cannot create " + target.parent_path().string() + ": " + dir_ec.message());
    // Unsynced: a crash mid-install leaves a partial folder, which a later
    // install refuses as existing, the same as a failed write.
    fs::WriteOptions unsynced;
    unsynced.sync = false;
    if (Status written = fs::write_file_atomic(target, file.bytes, unsynced); !written) {
      return Error("cannot write " + target.string() + ": " + written.error().message);
    }
  }
  return dest;
}

Result<stdfs::path> import_share_pack_zip(const stdfs::path& zip_path, const stdfs::path& extensions_root) {
  Result<archive::ZipReader> zip = archive::ZipReader::open(zip_path);
  if (!zip) return zip.error();
  std::vector<PackFile> kept;
  // Two sums are kept: the declared sizes can refuse a zip before the entry at hand is inflated,
  // and the sizes actually read catch a header that understates them.
  std::size_t declared_total = 0;
  std::size_t read_total = 0;
  for (std::size_t index = 0; index < zip->size(); ++index) {
    Result<archive::ZipEntry> entry = zip->entry(index);
    if (!entry) return entry.error();
    const std::string_view raw = entry->name;
    // Folder entries carry no bytes. The folders that files need are created when those files are
    // written, so an empty folder in the zip is not installed.
    if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) continue;
    // Must see the raw name before rebuilt_entry_name does: that function returns none for "../x",
    // and the entry would then be skipped without reaching this test. A bad name refuses the whole
    // zip, a hidden one only loses its entry.
    if (archive::unsafe_entry_name(raw)) return Error("zip contains an unsafe path (refusing to extract)");
    const std::optional<std::string> name = rebuilt_entry_name(raw);
    if (!name) continue;
    // At most two slashes: top/ui/a.json passes and top/ui/x/a.json refuses the zip. An enclosing
    // top folder counts, since it is stripped only later.
    if (std::count(name->begin(), name->end(), '/') > 2) return Error("zip nests files too deeply");
    if (kept.size() >= kPackMaxFiles) return Error("zip has more than " + std::to_string(kPackMaxFiles) + " files");
    const std::uint64_t declared = entry->declared_size;
    if (declared > kPackMaxFileBytes) return Error(pack_size_error(*name));
    declared_total = std::min<std::size_t>(kPackMaxTotalBytes + 1, declared_total + static_cast<std::size_t>(declared));
    if (declared_total > kPackMaxTotalBytes) return Error(pack_zip_total_error());
    Result<std::string> bytes = read_counted(*zip, index, *name, read_total);
    if (!bytes) return bytes.error();
    kept.push_back(PackFile{*name, std::move(*bytes)});
  }
  std::string prefix;
  // A manifest at the root means all kept entries belong to the extension, and no prefix is
  // removed.
  const bool at_root = std::any_of(kept.begin(), kept.end(), [](const PackFile& f) { return f.path == "extension.json"; });
  if (!at_root) {
    for (const PackFile& f : kept) {
      const std::size_t slash = f.path.find('/');
      // Accepts extension.json exactly one folder down: "hello/extension.json" gives the prefix
      // "hello", while "a/b/extension.json" is ignored. Two different top folders with a manifest
      // are ambiguous and refuse the zip.
      if (slash == std::string::npos || slash == 0 || f.path.substr(slash + 1) != "extension.json") continue;
      const std::string top = f.path.substr(0, slash);
      if (prefix.empty()) {
        prefix = top;
      } else if (prefix != top) {
        return Error("zip has more than one extension.json");
      }
    }
    if (prefix.empty()) return Error("zip has no extension.json");
    std::vector<PackFile> inside;
    const std::string lead = prefix + "/";
    for (PackFile& f : kept) {
      // Entries outside the chosen folder are dropped. With the prefix "hello", "hello/ui/a.json"
      // becomes "ui/a.json" and a "readme.txt" beside the folder is left out.
      if (f.path.rfind(lead, 0) != 0) continue;
      std::string rest = f.path.substr(lead.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      if (rest.empty()) continue;
      inside.push_back(PackFile{std::move(rest), std::move(f.bytes)});
    }
    kept = std::move(inside);
  }
  // The label proposes the folder name: the pack's top folder, or for a pack with its manifest at
  // the root the zip's own name, so hello.zip proposes "hello".
  std::string label = prefix;
  if (label.empty()) {
    const std::string stem = zip_path.stem().string();
    label = stem.empty() || !text::is_valid_utf8(stem) ? std::string("ext") : stem;
  }
  return write_extension_files(extensions_root, stdfs::path(label), kept);
}

Status export_share_pack(const stdfs::path& folder, const stdfs::path& zip_path) {
  // Collected before the archive is opened, so a folder that cannot be packed leaves an existing
  // file at `zip_path` unchanged.
  Result<std::vector<PackFile>> files = collect_pack_files(folder);
  if (!files) return files.error();
  std::error_code ec;
  if (zip_path.has_parent_path()) stdfs::create_directories(zip_path.parent_path(), ec);
  int code = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) return Error("cannot create " + zip_path.string() + ": " + archive::zip_error_text(code));
  for (const PackFile& file : *files) {
    // The last argument 0 leaves the bytes owned by `files`. libzip reads them only in zip_close,
    // so `files` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(z, file.bytes.data(), file.bytes.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(z, file.path.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it must be freed
      // here.
      if (source != nullptr) zip_source_free(source);
      // The message belongs to the archive, so it is copied before zip_discard frees it.
      const std::string why = zip_strerror(z);
      zip_discard(z);
      return Error("cannot add " + file.path + " to zip: " + why);
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      const std::string why = zip_strerror(z);
      zip_discard(z);
      return Error("cannot write " + file.path + " to zip: " + why);
    }
  }
  // The data is written out here, so disk errors can first appear at this point. A failed close
  // leaves the archive open, hence the discard.
  if (zip_close(z) != 0) {
    const std::string why = zip_strerror(z);
    zip_discard(z);
    return Error("cannot finish zip " + zip_path.string() + ": " + why);
  }
  return {};
}

Result<stdfs::path> install_extension_from_path(const stdfs::path& source, const stdfs::path& extensions_root) {
  std::error_code ec;
  // The suffix is compared without case, so Pack.ZIP is read as a zip. Everything else is treated
  // as a folder, including a directory named x.zip; any other plain file then fails for having no
  // extension.json.
  if (stdfs::is_regular_file(source, ec) && text::to_lower_ascii(source.extension().string()) == ".zip") {
    return import_share_pack_zip(source, extensions_root);
  }
  Result<std::vector<PackFile>> files = collect_pack_files(source);
  if (!files) return files.error();
  return write_extension_files(extensions_root, source, *files);
}

}  // namespace vessarin::extensions
