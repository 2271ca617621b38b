/*
 * Keeps prompt drafts on disk under the workspace: one JSON file for the drafts and, below
 * draft-attachments, a folder named by draft id for copies of attached documents. Saving builds
 * the JSON text by hand; loading first tries a strict reader for that layout and falls back to the
 * JSON library for anything else. A load that succeeds, or finds no file, then sweeps staging
 * folders whose id no draft holds. attach_files_to_draft changes the drafts in memory and writes
 * staged copies, so its result lasts only once the drafts are saved. Code that deletes staged data
 * starts from the resolved staging root.
 */
#include "files/prompt_drafts.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Takes an object or the positional form [name, context_path, source, staged_rel]. The pointers
// first collect where each value sits, so the checks below are the same for both forms. staged_rel
// may be left out and then keeps its default.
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

// Same two forms as a document: an object or [id, text, images, documents], where the last two may
// be missing and leave their lists empty. The first bad value ends the parse, and
// parse_prompt_drafts puts the draft's position in front of the message.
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
  // A negative, fractional or quoted id is refused; the id also names the draft's staging folder.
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

// The alphabet of staged file names, used both to make them and to check them. It has no
// separator, so a name that passes is a single path component. The two uses must stay in step, or
// a staged file could no longer be found.
bool staged_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// 20 digits is the length of the largest 64-bit id, 18446744073709551615. The sweep uses this to
// leave folders with other names alone.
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
  // symlink_status looks at the entry itself, so a link to a folder reports as a link and is
  // refused. canonical comes after that test, because it would follow the link and hide it.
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
  // Cleared first because the C standard does not oblige fopen to set errno, and a stale value
  // must not pass for the cause. EIO stands in when none was set.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) return errno != 0 ? errno : EIO;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs first in the condition so the file is closed even after a short write, and its
  // result counts because buffered data may fail only then. The mode's "x" means this call created
  // the file, so removing the partial one destroys no earlier content.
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
  // Both sides are resolved before comparing, so a link inside the workspace that leads out of it
  // does not count as inside.
  const stdfs::path root = stdfs::canonical(workspace, ec1);
  const stdfs::path real = stdfs::canonical(file, ec2);
  if (ec1 || ec2) return std::nullopt;
  const std::optional<stdfs::path> below = fs::path_below(root, real);
  if (!below || below->empty()) return std::nullopt;
  return below->generic_string();
}

// True when [b, e) holds only printable ASCII with no quote and no
// backslash (and, for `no_delete`, no DEL), eight bytes at a time: a data URL
// runs to megabytes.
bool draft_plain_ascii(const char* b, const char* e, bool no_delete) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // True when some byte of `v` is zero. XOR with a repeated character turns each equal byte into
  // zero, so has_zero(w ^ (0x22 * ones)) asks whether the word holds a quote.
  const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  while (e - b >= 8) {
    std::uint64_t w;
    std::memcpy(&w, b, 8);
    if ((w & highs) != 0) return false;
    // Bytes below 0x20 (the high bits are clear here, so no borrow crosses).
    if (((w - 0x20 * ones) & ~w & highs) != 0) return false;
    if (has_zero(w ^ (0x22 * ones)) || has_zero(w ^ (0x5c * ones))) return false;
    if (no_delete && has_zero(w ^ (0x7f * ones))) return false;
    b += 8;
  }
  for (; b < e; ++b) {
    const auto c = static_cast<unsigned char>(*b);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || (no_delete && c == 0x7f)) return false;
  }
  return true;
}

// The drafts file is mostly pictures as data URLs (megabytes of base64), so
// it is written and read without building a JSON tree. The written text is
// byte for byte the library's two-space pretty form; strings that are not
// plain printable ASCII go through the library to keep its escaping.
void put_draft_json_string(std::string& out, const std::string& s) {
  if (draft_plain_ascii(s.data(), s.data() + s.size(), /*no_delete=*/true)) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // Non-ASCII text is written as it is, and invalid UTF-8 becomes the replacement character
  // instead of making dump throw.
  out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads the one form this program writes (objects with their keys in the
// written order, any JSON white space) straight into drafts. Anything else
// -- the positional forms, missing or extra keys, \u escapes, a byte order
// mark, a broken file -- gives nothing, and the caller reads the text through
// the JSON library, which accepts or refuses it with its own messages. So a
// text read here gives exactly what the library's reading would.
class DraftsFastReader {
 public:
  explicit DraftsFastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Any step that returns false ends the read with nothing, so a half-filled draft never gets out.
  std::optional<std::vector<PromptDraft>> read() {
    std::vector<PromptDraft> drafts;
    if (!punct('[')) return std::nullopt;
    if (peek_punct(']')) {
      ++p_;
    } else {
      for (;;) {
        PromptDraft d;
        if (!draft(d)) return std::nullopt;
        drafts.push_back(std::move(d));
        if (peek_punct(',')) {
          ++p_;
          continue;
        }
        if (!punct(']')) return std::nullopt;
        break;
      }
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return drafts;
  }

 private:
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Skips white space even when the answer is no, so after a yes `p_` stands on the character
  // itself and the caller can step over it with ++p_.
  bool peek_punct(char c) {
    skip_space();
    return p_ < end_ && *p_ == c;
  }
  bool punct(char c) {
    if (!peek_punct(c)) return false;
    ++p_;
    return true;
  }
  // Compares the raw bytes, quotes included, and takes the colon as well. For "id" at least 4
  // bytes must be left, which keeps the indexing inside the text.
  bool key(std::string_view k) {
    skip_space();
    const auto left = static_cast<std::size_t>(end_ - p_);
    if (left < k.size() + 2 || p_[0] != '"' || std::string_view(p_ + 1, k.size()) != k || p_[k.size() + 1] != '"') {
      return false;
    }
    p_ += k.size() + 2;
    return punct(':');
  }

  bool draft(PromptDraft& d) {
    // The chain stops at the first mismatch and fixes the key order that prompt_drafts_text
    // writes. Changing one without the other would send saved drafts down the slower library path.
    if (!punct('{') || !key("id") || !number(d.id) || !punct(',') || !key("text") || !string(d.text) || !punct(',') ||
        !key("images") || !punct('[')) {
      return false;
    }
    if (peek_punct(']')) {
      ++p_;
    } else {
      for (;;) {
        std::string image;
        if (!string(image)) return false;
        d.images.push_back(std::move(image));
        if (peek_punct(',')) {
          ++p_;
          continue;
        }
        if (!punct(']')) return false;
        break;
      }
    }
    if (!punct(',') || !key("documents") || !punct('[')) return false;
    if (peek_punct(']')) {
      ++p_;
    } else {
      for (;;) {
        PromptDraftDoc doc;
        if (!punct('{') || !key("name") || !string(doc.name) || !punct(',') || !key("context_path") ||
            !string(doc.context_path) || !punct(',') || !key("source") || !string(doc.source) || !punct(',') ||
            !key("staged_rel") || !string(doc.staged_rel) || !punct('}')) {
          return false;
        }
        d.documents.push_back(std::move(doc));
        if (peek_punct(',')) {
          ++p_;
          continue;
        }
        if (!punct(']')) return false;
        break;
      }
    }
    return punct('}');
  }

  // An unsigned integer as the JSON grammar writes it ("0" or no leading
  // zero); a fraction, an exponent, a sign or a value past 64 bits is left to
  // the library.
  bool number(std::uint64_t& out) {
    skip_space();
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
    } else {
      std::uint64_t v = 0;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        // Tests before multiplying, so `v` cannot wrap. With v = 1844674407370955161 a last digit
        // 5 still fits, giving the largest 64-bit value, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
        ++p_;
      }
      out = v;
    }
    // The next character must exist and must not continue the number. This is also what refuses
    // "05": the 0 is taken and the 5 stops it.
    return p_ < end_ && *p_ != '.' && *p_ != 'e' && *p_ != 'E' && (*p_ < '0' || *p_ > '9');
  }

  bool string(std::string& out) {
    skip_space();
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    // Each round looks for the next quote and handles the text before it. In a\"b" the first quote
    // found is the escaped one: the byte loop stops at the backslash, the switch adds the quote,
    // and the next round starts at b and finds the real end.
    for (;;) {
      const void* q = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
      if (q == nullptr) return false;
      const char* quote = static_cast<const char*>(q);
      // The run up to the next quote is taken whole when it is plain
      // printable ASCII, which every data URL is.
      if (draft_plain_ascii(p_, quote, /*no_delete=*/false)) {
        out.append(p_, quote);
        p_ = quote + 1;
        return true;
      }
      // Otherwise byte by byte up to the first escape, then on again.
      while (p_ < quote) {
        const auto u = static_cast<unsigned char>(*p_);
        if (u < 0x20) return false;
        if (u == '\\') break;
        if (u < 0x80) {
          out += *p_++;
          continue;
        }
        // Bounded by `end_`, yet it cannot run past `quote`: continuation bytes are all 0x80 or
        // above and a quote is not. The `p_ == quote` test below depends on that.
        const std::size_t n = utf8_sequence_length(p_, end_);
        if (n == 0) return false;
        out.append(p_, n);
        p_ += n;
      }
      if (p_ == quote) {
        ++p_;
        return true;
      }
      // An escape (a quote after it may be an escaped one: scan again).
      if (end_ - p_ < 2) return false;
      switch (p_[1]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;  // \u and bad escapes: the library's to read
      }
      p_ += 2;
    }
  }

  // The length of the well-formed UTF-8 sequence at `s` (two to four bytes),
  // or 0 when it is not one.
  static std::size_t utf8_sequence_length(const char* s, const char* end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto left = static_cast<std::size_t>(end - s);
    const unsigned char b0 = at(0);
    // The length test comes first, so a sequence cut off by the end of the text is not read past
    // it.
    const auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
      return i < left && at(i) >= lo && at(i) <= hi;
    };
    // The narrowed second-byte ranges refuse overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4); C0 and C1 match no case. Letting one through would
    // accept text that is not valid UTF-8.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

stdfs::path prompt_drafts_path(const stdfs::path& workspace) { return platform::WorkspacePaths{workspace}.prompt_drafts(); }
stdfs::path draft_attachments_dir(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.dot() / "draft-attachments";
}
stdfs::path draft_staging_dir(const stdfs::path& workspace, std::uint64_t id) {
  return draft_attachments_dir(workspace) / std::to_string(id);
}

std::string prompt_drafts_text(const std::vector<PromptDraft>& drafts) {
  if (drafts.empty()) return "[]";
  // Only an estimate for reserve, with fixed room for keys and indentation; escaped text can
  // outgrow it, and then the string simply grows. It spares repeated copying of megabytes of
  // pictures.
  std::size_t size = 4;
  for (const PromptDraft& d : drafts) {
    size += 96 + d.text.size();
    for (const std::string& i : d.images) size += 10 + i.size();
    for (const PromptDraftDoc& doc : d.documents) {
      size += 128 + doc.name.size() + doc.context_path.size() + doc.source.size() + doc.staged_rel.size();
    }
  }
  std::string out;
  out.reserve(size);
  out += "[\n";
  bool first_draft = true;
  for (const PromptDraft& d : drafts) {
    if (!first_draft) out += ",\n";
    first_draft = false;
    out += "  {\n    \"id\": ";
    out += std::to_string(d.id);
    out += ",\n    \"text\": ";
    put_draft_json_string(out, d.text);
    out += ",\n    \"images\": ";
    if (d.images.empty()) {
      out += "[]";
    } else {
      out += "[\n";
      for (std::size_t i = 0; i < d.images.size(); ++i) {
        out += i == 0 ? "      " : ",\n      ";
        put_draft_json_string(out, d.images[i]);
      }
      out += "\n    ]";
    }
    out += ",\n    \"documents\": ";
    if (d.documents.empty()) {
      out += "[]";
    } else {
      out += "[\n";
      for (std::size_t i = 0; i < d.documents.size(); ++i) {
        const PromptDraftDoc& doc = d.documents[i];
        out += i == 0 ? "      {\n        \"name\": " : ",\n      {\n        \"name\": ";
        put_draft_json_string(out, doc.name);
        out += ",\n        \"context_path\": ";
        put_draft_json_string(out, doc.context_path);
        out += ",\n        \"source\": ";
        put_draft_json_string(out, doc.source);
        out += ",\n        \"staged_rel\": ";
        put_draft_json_string(out, doc.staged_rel);
        out += "\n      }";
      }
      out += "\n    ]";
    }
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

Result<std::vector<PromptDraft>> parse_prompt_drafts(std::string_view text) {
  // No value here means the fast reader declined, not that the text is bad; the library then
  // decides and words the error.
  if (std::optional<std::vector<PromptDraft>> fast = DraftsFastReader(text).read()) return std::move(*fast);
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
  // No file means no drafts, so each numbered staging folder is an orphan and is swept. Other read
  // errors go on to the failure path below.
  if (!text && text.error().kind == ErrorKind::NotFound) {
    sweep_draft_staging(workspace, load.drafts);
    return load;
  }
  Result<std::vector<PromptDraft>> drafts = text ? parse_prompt_drafts(*text) : Result<std::vector<PromptDraft>>(text.error());
  if (!drafts) {
    // Kept for the operator: the next save must not turn it into "[]".
    if (auto moved = fs::move_aside_corrupt(path, clock)) load.moved_to = *moved;
    // Returns without the sweep. The list is empty here only because it could not be read, and
    // sweeping with it would delete the copies those drafts still refer to.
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
  // Collected first and removed after the loop, because changing a folder while iterating over it
  // leaves open which entries the iterator still reports.
  std::vector<stdfs::path> doomed;
  for (stdfs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_decimal_name(name) || kept.count(name) != 0) continue;
    std::error_code st_ec;
    // A link with a numeric name is not a folder by this test and is left in place.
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
  // The slash belongs to the prefix: for id 1 it is "1/", so "12/notes.txt" does not pass as a
  // file of draft 1.
  if (!staged_rel.starts_with(prefix)) return std::nullopt;
  const std::string_view name = staged_rel.substr(prefix.size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name) {
    if (!staged_name_char(c)) return std::nullopt;
  }
  const std::optional<stdfs::path> root = real_attachments_root(workspace);
  if (!root) return std::nullopt;
  std::error_code ec;
  // canonical needs the file to exist and resolves links, so the test below sees the real location
  // and refuses a name that leads out of the draft's folder. The root is already resolved, which
  // makes the two paths comparable.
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
    // Works on bytes, so the length stays the same and a two-byte character becomes two
    // underscores: "my noté.txt" gives "my_not__.txt".
    if (!staged_name_char(c)) c = '_';
  }
  return out;
}

void attach_files_to_draft(std::vector<PromptDraft>& drafts, const stdfs::path& workspace, std::uint64_t id,
                           const std::vector<stdfs::path>& paths, bool images_only) {
  // Each path takes one of three routes: a picture becomes a data URL inside the draft, a document
  // in the workspace is kept by its relative path, and one from elsewhere is copied to staging. A
  // path that fails at some step is skipped without a message and the loop goes on.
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
    // Reads the file at most once per path, and only when some test needs its content. The flag is
    // separate from `content` because a failed read leaves that empty and must not be tried again.
    const auto read_text = [&]() -> const std::optional<std::string>& {
      if (!read_tried) {
        read_tried = true;
        if (auto b = fs::read_regular_file(path, kDraftFileMax)) content = std::move(*b);
      }
      return content;
    };
    const auto utf8 = [&] { return read_text() && text::is_valid_utf8(*read_text()); };
    if (const std::optional<std::string> rel = workspace_relative(workspace, path)) {
      // A path known as text is accepted without opening the file; only other names cost a read
      // and the UTF-8 check. No copy is made, and staged_rel keeps its default.
      if (is_text_document_path(*rel) || utf8()) {
        PromptDraftDoc doc;
        const std::string file_name = stdfs::path(*rel).filename().string();
        doc.name = file_name.empty() ? *rel : file_name;
        doc.context_path = *rel;
        doc.source = "workspace";
        bool dup = false;
        for (const PromptDraftDoc& held : draft->documents) {
          // The relative path comes from resolved paths, so one file picked through two links is
          // still seen as a duplicate.
          dup |= held.source == "workspace" && held.context_path == doc.context_path;
        }
        if (!dup) draft->documents.push_back(std::move(doc));
        continue;
      }
    }
    if (!is_text_document_path(path) && !utf8()) continue;
    // Unlike in the workspace case, a path known as text is not enough here, because the content
    // is about to be copied. read_text also fills `content`, which the write below uses.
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
      // The exclusive create itself tests whether a name is free, so there is no gap between
      // checking and writing. With notes.txt taken it tries notes-2.txt up to notes-999.txt; any
      // error but EEXIST stops the search.
      for (int n = 2; n <= 999 && !staged && err == EEXIST; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + ext;
        err = write_new_file(*dir / candidate, *content);
        if (err == 0) staged = candidate;
      }
    }
    if (!staged) continue;
    PromptDraftDoc doc;
    doc.name = display;
    // Uses the display name, not the staged one. A second notes.txt in draft 7 shows as
    // attached/notes.txt while staged_rel is 7/notes-2.txt, the form resolve_staged_document
    // checks.
    doc.context_path = "attached/" + display;
    doc.source = "external";
    doc.staged_rel = std::to_string(id) + "/" + *staged;
    draft->documents.push_back(std::move(doc));
  }
}

}  // namespace vessarin::files
