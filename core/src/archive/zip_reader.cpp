/*
 * Reads zip archives through libzip: opens a file read-only, describes entries by index and
 * streams their contents in chunks to the caller's sink. Impl owns the archive handle, which entry
 * and read use without a null check, so a moved-from reader must not be used. unsafe_entry_name is
 * a separate test that neither of them calls; applying it to a name is up to the caller.
 */
#include "archive/zip_reader.hpp"

#include <sys/stat.h>
#include <zip.h>

namespace vessarin::archive {

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The external attributes' high half holds st_mode when the maker was Unix.
constexpr zip_uint8_t kOpsysUnix = ZIP_OPSYS_UNIX;

}  // namespace

bool unsafe_entry_name(std::string_view raw) {
  if (raw.find('\0') != std::string_view::npos) return true;
  if (raw.empty()) return false;
  if (raw.front() == '/' || raw.front() == '\\') return true;
  if (raw.size() >= 2 && raw[1] == ':') return true;  // drive or device prefix
  std::size_t start = 0;
  // For "a/" start reaches 2, the size of the name; substr allows that and gives an empty last
  // part, on which the loop ends. Parts are compared whole, so "a/../b" is caught and "a/..b" is
  // not.
  while (start <= raw.size()) {
    const std::size_t end = raw.find_first_of("/\\", start);
    const std::string_view part = raw.substr(start, end == std::string_view::npos ? raw.npos : end - start);
    if (part == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which frees the text that libzip's pointer refers to.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct ZipReader::Impl {
  zip_t* z = nullptr;
  ~Impl() {
    // zip_discard closes without writing anything back and, unlike zip_close, returns no error
    // that a destructor would have to handle.
    if (z != nullptr) zip_discard(z);
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return Error("cannot open " + file.string() + ": " + (ec ? ec.message() : std::string("not a file")));
  }
  int code = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) return Error("invalid zip " + file.string() + ": " + zip_error_text(code));
  auto impl = std::make_unique<Impl>();
  impl->z = z;
  return ZipReader(std::move(impl));
}

std::size_t ZipReader::size() const {
  const zip_int64_t count = zip_get_num_entries(impl_->z, 0);
  return count < 0 ? 0 : static_cast<std::size_t>(count);
}

Result<ZipEntry> ZipReader::entry(std::size_t index) const {
  zip_t* z = impl_->z;
  zip_stat_t st;
  zip_stat_init(&st);
  // The raw flag gives the name's bytes as stored, while read asks for the name with libzip's
  // conversion, so its messages may spell it differently.
  if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    return Error(std::string("cannot read zip entry: ") + zip_strerror(z));
  }
  ZipEntry out;
  out.name = st.name;
  // This is the size the archive states, or 0 when it states none; read returns the number of
  // bytes actually delivered.
  out.declared_size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 && opsys == kOpsysUnix) {
    // For attributes 0x81A40000 the mode is 0x81A4, octal 100644: the low bits give the
    // permissions 0644, the high ones the file type tested below.
    const std::uint32_t mode = attributes >> 16;
    if (mode != 0) {
      out.unix_mode = mode & 07777;
      if (S_ISLNK(mode)) out.kind = ZipEntryKind::Link;
      if (S_ISDIR(mode)) out.kind = ZipEntryKind::Folder;
    }
  }
  // Covers folders whose mode is missing or not from Unix, by their trailing slash. An entry
  // already marked as a link stays one.
  if (out.kind == ZipEntryKind::File && !out.name.empty() && (out.name.back() == '/' || out.name.back() == '\\')) {
    out.kind = ZipEntryKind::Folder;
  }
  return out;
}

Result<std::uint64_t> ZipReader::read(std::size_t index, const std::function<Status(std::string_view)>& sink) const {
  zip_t* z = impl_->z;
  const char* name = zip_get_name(z, index, 0);
  const std::string shown = name != nullptr ? name : "entry " + std::to_string(index);
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(z, index, 0));
  if (!file) return Error("cannot read " + shown + " from zip: " + zip_strerror(z));
  std::uint64_t total = 0;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    // libzip compares the checksum at the end of the data, so a damaged entry can fail after
    // chunks have reached the sink. The output is complete only once read returns a total.
    if (n < 0) return Error("cannot read " + shown + " from zip: " + zip_file_strerror(file.get()));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The view points into buffer, which the next round overwrites, so a sink must copy what it
    // keeps. An error from the sink ends the read and is passed on unchanged.
    if (Status taken = sink(std::string_view(buffer, static_cast<std::size_t>(n))); !taken) return taken.error();
  }
  return total;
}

}  // namespace vessarin::archive
