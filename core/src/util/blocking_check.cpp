#include "util/blocking_check.hpp"

// The stack is taken by Boost.Stacktrace and named from the loaded objects'
// ELF symbol tables, read here: a symboliser that reads the debug information
// takes a second and 300 MB in the program, on the first report of every run.
#include <boost/stacktrace.hpp>

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin {

namespace blocking_detail {
thread_local int frame_marks = 0;
}  // namespace blocking_detail

namespace {

// The functions of every loaded object, by address.
class SymbolTable {
 public:
  void load() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* self) {
          const std::string path = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0'
                                       ? std::string(info->dlpi_name)
                                       : std::string("/proc/self/exe");
          static_cast<SymbolTable*>(self)->add_object(path, info->dlpi_addr);
          return 0;
        },
        this);
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  // The demangled name of the function holding `pc`; empty when none does.
  std::string name_at(std::uintptr_t pc) const {
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), pc,
                               [](std::uintptr_t value, const Symbol& s) { return value < s.start; });
    if (it == symbols_.begin()) return {};
    --it;
    if (pc >= it->end) return {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(it->name, nullptr, nullptr, &status);
    std::string out = status == 0 && demangled != nullptr ? std::string(demangled) : std::string(it->name);
    std::free(demangled);
    return out;
  }

 private:
  struct Symbol {
    std::uintptr_t start;
    std::uintptr_t end;
    const char* name;  // inside a mapped file, which stays mapped
  };

  void add_object(const std::string& path, std::uintptr_t bias) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      ::close(fd);
      return;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    const auto* base = static_cast<const unsigned char*>(map);
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    const bool elf64 = std::equal(eh->e_ident, eh->e_ident + SELFMAG, ELFMAG) && eh->e_ident[EI_CLASS] == ELFCLASS64;
    if (!elf64 || eh->e_shoff == 0 || eh->e_shentsize != sizeof(Elf64_Shdr) ||
        eh->e_shoff + std::size_t{eh->e_shnum} * sizeof(Elf64_Shdr) > size) {
      ::munmap(map, size);
      return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    // The full symbol table when the object keeps one, else the dynamic one.
    const Elf64_Shdr* table = nullptr;
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      if (sections[i].sh_type == SHT_SYMTAB) table = &sections[i];
    }
    if (table == nullptr) {
      for (unsigned i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type == SHT_DYNSYM) table = &sections[i];
      }
    }
    if (table == nullptr || table->sh_link >= eh->e_shnum || table->sh_offset + table->sh_size > size) {
      ::munmap(map, size);
      return;
    }
    const Elf64_Shdr& strings = sections[table->sh_link];
    if (strings.sh_offset + strings.sh_size > size || strings.sh_size == 0) {
      ::munmap(map, size);
      return;
    }
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + table->sh_offset);
    const std::size_t count = table->sh_size / sizeof(Elf64_Sym);
    const char* names = reinterpret_cast<const char*>(base + strings.sh_offset);
    bool kept = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Elf64_Sym& sym = syms[i];
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_shndx == SHN_UNDEF) continue;
      if (sym.st_name >= strings.sh_size) continue;
      // Names end inside the string table: its last byte is a terminator.
      if (names[strings.sh_size - 1] != '\0') break;
      const std::uintptr_t start = bias + sym.st_value;
      symbols_.push_back({start, start + std::max<std::uint64_t>(sym.st_size, 1), names + sym.st_name});
      kept = true;
    }
    if (!kept) ::munmap(map, size);
  }

  std::vector<Symbol> symbols_;
};

struct Checker {
  std::mutex mu;
  bool symbols_loaded = false;
  SymbolTable symbols;
  bool pending_loaded = false;
  std::vector<std::string> pending;
  std::unordered_set<std::size_t> seen_stacks;
  std::unordered_set<std::string> seen_sites;
};

Checker& checker() {
  static Checker state;
  return state;
}

BlockingCheckMode read_mode() {
  const auto raw = env::text("VESSARIN_BLOCKING_CHECK");
  if (!raw || raw->empty()) return BlockingCheckMode::Off;
  if (*raw == "fail") return BlockingCheckMode::Fail;
  // Any other value asks for the report: a misspelt "fail" still shows what it finds.
  return BlockingCheckMode::Report;
}

// A frame's function as the pending list names it: without its return type,
// parameters, template arguments and ABI tags, an anonymous namespace written
// "{anonymous}", and a lambda named by the function that holds it:
// "vessarin::a::B::draw()::{lambda()#1}::operator()" gives "vessarin::a::B::draw".
// Every program has these names (the symbol table), also the test programs,
// which keep no debug information.
std::string function_of(std::string_view raw) {
  std::string name(raw);
  constexpr std::string_view kAnonymous = "(anonymous namespace)";
  for (std::size_t at = name.find(kAnonymous); at != std::string::npos; at = name.find(kAnonymous, at)) {
    name.replace(at, kAnonymous.size(), "{anonymous}");
  }
  std::string out;
  int angle = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' && !(out.ends_with("operator") || out.ends_with("operator<"))) {
      ++angle;
      continue;
    }
    if (c == '>' && angle > 0) {
      --angle;
      continue;
    }
    if (angle > 0) continue;
    if (c == '(') break;
    if (c == '[' && name.compare(i, 5, "[abi:") == 0) {
      const std::size_t close = name.find(']', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    out += c;
  }
  // A template's return type comes first, before a space.
  if (const std::size_t space = out.rfind(' '); space != std::string::npos) out.erase(0, space + 1);
  return out;
}

// The calls that block themselves (the file, process, lock and network
// layers) and everything not ours (the standard library, the C library): the
// call site is the first frame above them.
bool is_blocking_layer(std::string_view function) {
  if (!function.starts_with("vessarin::")) return true;
  constexpr std::string_view kLayers[] = {
      "vessarin::fs::",          "vessarin::platform::",      "vessarin::FileLock::",
      "vessarin::Channel::",      "vessarin::SystemClock::",   "vessarin::git::run_git",
      "vessarin::git::git_command", "vessarin::git::{anonymous}::", "vessarin::brain::BrainWriteLock::",
      "vessarin::credentials::{anonymous}::", "vessarin::blocking_detail::", "vessarin::note_blocking",
  };
  for (std::string_view layer : kLayers) {
    if (function.starts_with(layer)) return true;
  }
  return false;
}

void load_pending(Checker& st) {
  if (st.pending_loaded) return;
  st.pending_loaded = true;
  const auto file = env::non_empty("VESSARIN_BLOCKING_PENDING");
  if (!file) return;
  std::ifstream in(*file);
  if (!in) {
    std::fprintf(stderr, "[vessarin] blocking check: the pending list %s could not be read\n", file->c_str());
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    // "#" starts a comment, also after a name (no name holds one).
    const std::string_view entry = text::trim(std::string_view(line).substr(0, line.find('#')));
    if (entry.empty()) continue;
    st.pending.emplace_back(entry);
  }
}

// An entry names a function ("vessarin::a::B::draw") or, ending in "::", every
// function of a namespace or class.
bool is_pending(const Checker& st, std::string_view function) {
  for (const std::string& entry : st.pending) {
    if (entry.ends_with("::") ? function.starts_with(entry) : function == entry) return true;
  }
  return false;
}

// How many frames from the call site up may name a pending entry: the
// instrumented builds inline less, so their call site can be a helper of the
// function the optimised build names.
constexpr std::size_t kPendingReach = 4;

}  // namespace

BlockingCheckMode blocking_check_mode() {
  static const BlockingCheckMode mode = read_mode();
  return mode;
}

namespace blocking_detail {

void report(std::string_view what, std::string_view subject) {
  // The report itself reads files (the pending list, the symbol tables):
  // no frame marks while it runs.
  const int saved = frame_marks;
  frame_marks = 0;
  struct Restore {
    int saved;
    ~Restore() { frame_marks = saved; }
  } restore{saved};

  const boost::stacktrace::stacktrace trace(1, 48);
  std::size_t key = 0;
  for (const auto& frame : trace) {
    key = key * 1'000'003u ^ std::hash<const void*>{}(frame.address());
  }
  Checker& st = checker();
  std::lock_guard lock(st.mu);
  if (!st.seen_stacks.insert(key).second) return;
  load_pending(st);

  if (!st.symbols_loaded) {
    st.symbols_loaded = true;
    st.symbols.load();
  }
  std::vector<std::string> names;
  std::vector<std::string> functions;
  names.reserve(trace.size());
  functions.reserve(trace.size());
  std::size_t site = trace.size();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // A return address: the call it returns from lies just before it.
    const auto pc = reinterpret_cast<std::uintptr_t>(trace[i].address());
    names.push_back(st.symbols.name_at(pc > 0 ? pc - 1 : pc));
    functions.push_back(function_of(names.back()));
    if (site == trace.size() && !is_blocking_layer(functions.back())) site = i;
  }
  const std::string site_text = site < trace.size() ? functions[site] : std::string("(unknown)");
  if (!st.seen_sites.insert(site_text).second) return;

  bool pending = false;
  for (std::size_t i = site, reached = 0; i < trace.size() && reached < kPendingReach; ++i) {
    if (is_blocking_layer(functions[i])) continue;
    ++reached;
    if (is_pending(st, functions[i])) pending = true;
  }
  const bool fail = blocking_check_mode() == BlockingCheckMode::Fail && !pending;
  std::string out = "[vessarin] blocking work on the window's thread: ";
  out += what;
  if (!subject.empty()) {
    out += ' ';
    out += subject;
  }
  out += "\n  call site: " + site_text + (pending ? " (pending)" : "") + "\n";
  for (std::size_t i = 0; i < trace.size(); ++i) {
    out += "  #" + std::to_string(i) + ' ' + (names[i].empty() ? std::string("?") : names[i]) + '\n';
  }
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
  // A copy of the call site for whoever gathers them across many programs
  // (window tests read the program's standard error only when they fail).
  if (const auto log = env::non_empty("VESSARIN_BLOCKING_LOG")) {
    const int fd = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string line = std::string(pending ? "pending\t" : "new\t") + site_text + "\t" + std::string(what) + "\n";
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  if (fail) {
    std::fputs("[vessarin] blocking check: aborting (VESSARIN_BLOCKING_CHECK=fail)\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace blocking_detail

FrameThreadScope::FrameThreadScope() : saved_(blocking_detail::frame_marks) {
  if (blocking_check_mode() != BlockingCheckMode::Off) blocking_detail::frame_marks = 1;
}

FrameThreadScope::~FrameThreadScope() { blocking_detail::frame_marks = saved_; }

AllowBlocking::AllowBlocking(BlockingReason reason) : saved_(blocking_detail::frame_marks) {
  (void)reason;
  blocking_detail::frame_marks = 0;
}

AllowBlocking::~AllowBlocking() { blocking_detail::frame_marks = saved_; }

}  // namespace vessarin
