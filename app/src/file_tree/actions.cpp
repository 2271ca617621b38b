/*
 * Holds the file tree's actions apart from their drawing: checking and creating a new item,
 * choosing and wording the context menu, and showing a path in the file manager. A typed name goes
 * through name_field_step, which decides whether to go on, and then make_new_item, which trims,
 * checks and creates. Failures come back as sentences for the user; an empty optional in the
 * problem's place means success. Revealing takes its process calls through RevealRunner, so other
 * functions can stand in for the system ones.
 */
#include "file_tree/actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/process.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::app::file_tree {

namespace {

// A fixed ASCII set, independent of the locale. Unlike std::isspace it accepts negative chars,
// which the bytes of UTF-8 names can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  return text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

bool reserved_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (std::string_view n : kPlain) {
    if (equals_ascii_ci(stem, n)) return true;
  }
  // Covers COM1 to COM9 and LPT1 to LPT9 in either case; "COM0", "COM" and "COM10" pass.
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    const std::string_view head = stem.substr(0, 3);
    return equals_ascii_ci(head, "COM") || equals_ascii_ci(head, "LPT");
  }
  return false;
}

std::optional<std::string> extension_lower(const stdfs::path& path) {
  std::optional<std::string> ext = name_extension(path.filename().string());
  if (ext) *ext = text::to_lower_ascii(*ext);
  return ext;
}

bool is_html(const stdfs::path& path) {
  const std::optional<std::string> ext = extension_lower(path);
  return ext && (*ext == "html" || *ext == "htm");
}

bool is_markdown(const stdfs::path& path) {
  const std::optional<std::string> ext = extension_lower(path);
  return ext && (*ext == "md" || *ext == "markdown");
}

std::string labelled(char32_t glyph, std::string_view words) {
  std::string out;
  text::append_utf8(out, glyph);
  out += "  ";
  out += words;
  return out;
}

}  // namespace

std::string trim_new_name(std::string_view name) {
  while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  return std::string(name);
}

// Expects a name already trimmed: a single space would pass the empty test. The checks run from
// general to specific, and the first one that applies gives the message.
std::optional<std::string> new_name_problem(std::string_view name) {
  if (name.empty()) return "Name cannot be empty.";
  if (name == "." || name == "..") return "Choose a real name, not \".\" or \"..\".";
  // The length 3 is needed for the NUL to count, as a plain literal would end before it. A NUL
  // inside a name would cut the path short at c_str().
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return "Names cannot contain slashes.";
  if (name.find_first_of("\"*:<>?|") != std::string_view::npos) {
    return "That name contains a character Windows does not allow.";
  }
  // Only the part before the first dot matters, so "nul.tar.gz" is refused. ".gitignore" has an
  // empty stem and passes; without a dot the whole name is tested.
  if (reserved_device_name(name.substr(0, name.find('.')))) return "\"" + std::string(name) + "\" is a reserved Windows name.";
  return std::nullopt;
}

// Escape wins over everything, and nothing is decided while the field has focus. Enter commits
// even a blank name, so that make_new_item can say what is wrong; clicking away from a blank field
// just drops it.
NameFieldStep name_field_step(bool lost_focus, bool enter, bool escape, std::string_view name) {
  if (escape) return NameFieldStep::Cancel;
  if (!lost_focus) return NameFieldStep::Keep;
  if (enter) return NameFieldStep::Commit;
  return trim_new_name(name).empty() ? NameFieldStep::Cancel : NameFieldStep::Commit;
}

NewItemResult make_new_item(const stdfs::path& parent, std::string_view raw, bool is_folder) {
  const std::string name = trim_new_name(raw);
  if (std::optional<std::string> problem = new_name_problem(name)) return {std::nullopt, std::move(problem)};
  const stdfs::path path = parent / name;
  const std::string exists = "\"" + name + "\" already exists here.";
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing item.
  if (::lstat(path.c_str(), &st) == 0) return {std::nullopt, exists};
  int err = 0;
  if (is_folder) {
    // errno is taken at once, before another call can change it. The modes 0777 and 0666 are upper
    // limits that the process's umask reduces.
    if (::mkdir(path.c_str(), 0777) != 0) err = errno;
  } else {
    // Exclusive: something made between the test above and here is not emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      err = errno;
    } else {
      ::close(fd);
    }
  }
  // Reached when the item appeared after the lstat test; the user reads the same sentence as if it
  // had been there all along.
  if (err == EEXIST) return {std::nullopt, exists};
  if (err != 0) return {std::nullopt, "Could not create " + name + ": " + std::strerror(err)};
  return {path, std::nullopt};
}

std::optional<std::string> name_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot alone marks a hidden file, so ".bashrc" has no extension. "archive.tar.gz" gives
  // "gz", and "name." gives an empty extension rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(file_name.substr(dot + 1));
}

// The order of the pushes is the order of the entries. A folder gets just the two "New" entries
// and Reveal.
std::vector<MenuEntry> tree_menu_entries(const stdfs::path& path, bool is_dir, const RefusesOpener& refuses_opener) {
  std::vector<MenuEntry> out{MenuEntry::NewFile, MenuEntry::NewFolder};
  if (!is_dir) {
    if (is_markdown(path)) out.push_back(MenuEntry::OpenPreview);
    const bool html = is_html(path);
    if (html) out.push_back(MenuEntry::OpenInBrowser);
    std::error_code ec;
    // HTML files already have the browser entry. A path that cannot be examined makes
    // is_regular_file return false and gets no opener entry, while an empty `refuses_opener`
    // refuses nothing.
    if (!html && stdfs::is_regular_file(path, ec) && !(refuses_opener && refuses_opener(path))) {
      out.push_back(MenuEntry::OpenInDefaultApp);
    }
  }
  out.push_back(MenuEntry::Reveal);
  return out;
}

std::string menu_entry_label(MenuEntry entry) {
  switch (entry) {
    case MenuEntry::NewFile: return labelled(ui::code_point(ui::Icon::FilePlus), "New File");
    case MenuEntry::NewFolder: return labelled(ui::code_point(ui::Icon::FolderPlus), "New Folder");
    case MenuEntry::OpenPreview: return labelled(ui::code_point(ui::Icon::Eye), "Open preview");
    case MenuEntry::OpenInBrowser: return labelled(ui::code_point(ui::Icon::Globe), "Open in browser");
    case MenuEntry::OpenInDefaultApp: return labelled(ui::code_point(ui::Icon::ArrowSquareOut), "Open in default app");
    case MenuEntry::Reveal: return labelled(ui::code_point(ui::Icon::FolderOpen), "Reveal in File Manager");
  }
  return {};
}

std::string menu_entry_hover(MenuEntry entry, const stdfs::path& path) {
  switch (entry) {
    case MenuEntry::NewFile: return "Create a new file in this folder";
    case MenuEntry::NewFolder: return "Create a new folder in this folder";
    case MenuEntry::OpenPreview: return "Open rendered markdown in a floating window";
    case MenuEntry::OpenInDefaultApp: return "Open with the app your OS uses for this file";
    case MenuEntry::OpenInBrowser:
    case MenuEntry::Reveal: return path.string();
  }
  return {};
}

stdfs::path menu_folder(const stdfs::path& path, bool is_dir) {
  if (is_dir) return path;
  const stdfs::path parent = path.parent_path();
  // A bare name such as "a.txt" has no parent, so the path itself is returned instead of an empty
  // one.
  return parent.empty() ? path : parent;
}

std::string file_uri(const stdfs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : stdfs::absolute(path).string()) {
    // As a signed char a byte above 127 would be negative, and the shift below would index outside
    // the digits.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::vector<std::string> show_items_argv(const std::string& uri) {
  // The URI is percent-encoded, so no quote can end the array's one string.
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--method",
          "org.freedesktop.FileManager1.ShowItems",
          "['" + uri + "']",
          ""};
}

// Both functions return nothing on success and a reason on failure. `run` waits for the process
// for up to 10 seconds, so its caller can be held that long; `start` reports only whether the
// process could be started.
RevealRunner system_reveal_runner() {
  RevealRunner r;
  r.run = [](const std::vector<std::string>& argv) -> std::optional<std::string> {
    platform::ProcessSpec spec;
    spec.argv = argv;
    spec.timeout = std::chrono::seconds(10);
    // The failure text is read from stdout_text below, so what the tool writes to stderr has to be
    // merged into it.
    spec.merge_stderr = true;
    auto done = platform::run_process(spec);
    if (!done.ok()) return done.error().message;
    if (done.value().success()) return std::nullopt;
    std::string why = trim_new_name(done.value().stdout_text);
    if (why.empty()) why = done.value().timed_out ? "timed out" : "exited with a failure";
    return why;
  };
  r.start = [](const std::vector<std::string>& argv) -> std::optional<std::string> {
    auto started = platform::spawn_detached(argv);
    if (!started.ok()) return started.error().message;
    return std::nullopt;
  };
  return r;
}

// Calls both of the runner's functions without testing them, so both must be set. The first
// attempt asks for the item itself to be shown; its error is dropped, because opening the
// containing folder is tried next and only that failure is reported.
std::optional<std::string> reveal_in_file_manager(const stdfs::path& path, const RevealRunner& runner) {
  if (!runner.run(show_items_argv(file_uri(path)))) return std::nullopt;
  stdfs::path folder = path.parent_path();
  if (folder.empty()) folder = path;
  const std::optional<std::string> failed = runner.start({"xdg-open", folder.string()});
  if (!failed) return std::nullopt;
  return "Could not reveal " + path.string() + ": " + *failed;
}

}  // namespace vessarin::app::file_tree
