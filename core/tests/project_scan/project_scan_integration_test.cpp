// The project scan against outside references: a plain sequential walk of the
// stack rule on a tree past the 20,000-file limit, a tree deeper than the
// system's path limit, make's own target list, Python's TOML and JSON
// readers, and the headless driver's `scan`.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "project_scan/project_scan.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::project_scan {
namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;
using platform::ProcessResult;
using platform::ProcessSpec;

// The parent folders are made first because an ofstream creates only the file itself. Binary mode
// writes the bytes as given, and an existing file is replaced.
void put(const stdfs::path& file, std::string_view text = "x\n") {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Names the reference walk drops, compared exactly and with case, so "Build" is kept. The list is
// written out here and not taken from the scan, so a name added there has to be added here before
// a tree holding it can be compared.
const std::set<std::string> kSkipped = {".git", "dist", "venv", "build", ".next", ".venv", ".idea", "target",
                                        ".vscode", ".vessarin", ".halvicor", "__pycache__", ".mypy_cache",
                                        ".ruff_cache", "node_modules", ".pytest_cache"};

// Both lists hold paths relative to the root with "/" between the parts, in byte order. Unlike
// ProjectWalk::dirs, which keeps only some folders, dirs holds each folder the walk recorded.
struct Reference {
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// The walk as a stack of folders, written as plainly as it can be.
Reference reference_walk(const std::string& root, std::size_t limit) {
  Reference out;
  // The empty string stands for the root itself, so the paths built from it carry no leading "/".
  std::vector<std::string> stack{""};
  while (out.files.size() < limit && !stack.empty()) {
    // The last folder pushed is the first one opened. Names are pushed in ascending order, so
    // siblings are walked in descending order: w19 before w18, and the subfolders of w19 before
    // w18 too.
    const std::string folder = stack.back();
    stack.pop_back();
    const std::string at = folder.empty() ? root : root + "/" + folder;
    DIR* d = ::opendir(at.c_str());
    // A folder that cannot be opened adds nothing and the walk goes on, though its own name has
    // already been recorded by its parent.
    if (d == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir gives no fixed order. Without this sort, the files that fall inside the limit would
    // differ from one file system to another.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // The check comes before the kind is known, so it drops files as well as folders.
      if (kSkipped.count(name) != 0) continue;
      const std::string rel = folder.empty() ? name : folder + "/" + name;
      struct stat st {};
      // lstat looks at the link itself where stat would look at its target, so links are dropped
      // here and the walk cannot run in a circle. An entry that has vanished since the listing is
      // dropped too.
      if (::lstat((root + "/" + rel).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        // A folder is recorded when its parent is listed, not when it is opened, so it can appear
        // in dirs although the limit ends the walk before its contents are seen.
        out.dirs.push_back(rel);
        stack.push_back(rel);
      } else if (S_ISREG(st.st_mode)) {
        out.files.push_back(rel);
        // This leaves only the loop over names; the outer condition then ends the walk. Entries
        // sorting after the last counted file are never recorded, neither as files nor as folders.
        if (out.files.size() == limit) break;
      }
    }
  }
  // The lists were filled in stack order, so they are sorted before they can be compared with
  // those of the scan.
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.dirs.begin(), out.dirs.end());
  return out;
}

// Runs a program to its end with a limit of 60 seconds. Without input, stdin_payload stays empty
// as an optional.
ProcessResult run(std::vector<std::string> argv, const stdfs::path& cwd, std::optional<std::string> input = {}) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = cwd;
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  // ASSERT needs a function returning void, so a failed run is noted with EXPECT and an empty
  // result goes back to the caller. The message is evaluated only on failure, when there is an
  // error to read.
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result ? *result : ProcessResult{};
}

// Checks that the walk stops at the same file as the reference, since the limit makes the order of
// walking visible in the result.
TEST(ProjectScanLimit, TwentyThousandFilesAsTheStackWalkRecordsThem) {
  TempDir dir("scan-limit");
  const stdfs::path root = dir.path();
  // w19 .. w00 are walked first (descending) and hold exactly 20,000 files,
  // so src/main.rs, the 20,001st, is never reached; w00's last folder sorts
  // after its last file and is never recorded either.
  for (int w = 0; w < 20; ++w) {
    char name[8];
    // Zero padding makes byte order equal to number order, so "w09" sorts before "w10".
    std::snprintf(name, sizeof name, "w%02d", w);
    // The sum is 19 folders of 990 + 10 files and one of 1000, so 19,000 + 1,000 = 20,000.
    const int plain = w == 0 ? 1000 : 990;
    for (int f = 0; f < plain; ++f) {
      char file[16];
      std::snprintf(file, sizeof file, "f%03d.py", f);
      put(root / name / file, "");
    }
    // "prisma" sorts after the "f" files. In w01 to w19 it is pushed and walked next; in w00 the
    // limit is reached at f999.py, just before it.
    stdfs::create_directories(root / name / "prisma");
    if (w != 0) {
      for (int f = 0; f < 10; ++f) put(root / name / "prisma" / ("m" + std::to_string(f) + ".sql"), "");
    }
  }
  put(root / "src" / "main.rs", "");
  const ProjectWalk walk = walk_project(root.string());
  const Reference ref = reference_walk(root.string(), kMaxRecordedFiles);
  ASSERT_EQ(ref.files.size(), kMaxRecordedFiles);
  EXPECT_EQ(walk.files.size(), kMaxRecordedFiles);
  // Compared inside EXPECT_TRUE, so a mismatch does not print the path lists.
  EXPECT_TRUE(walk.files == ref.files);
  EXPECT_FALSE(std::binary_search(walk.files.begin(), walk.files.end(), "src/main.rs"));
  // The folders the scan keeps (notable paths and setup folder names) are
  // the reference's: src was listed with the top folder, w00/prisma never.
  std::vector<std::string> ref_kept;
  for (const std::string& d : ref.dirs) {
    // This picks src and the prisma folders of w01 to w19, which makes 1 + 19 = 20.
    if (d == "src" || d.ends_with("/prisma")) ref_kept.push_back(d);
  }
  EXPECT_EQ(ref_kept.size(), 20u);
  EXPECT_EQ(walk.dirs, ref_kept);

  const ProjectScan scan = scan_project(root.string());
  ASSERT_EQ(scan.folders.size(), 1u);
  EXPECT_EQ(scan.folders[0].path, "src");
  EXPECT_EQ(scan.folders[0].role, "source code");
  // Only Python is found: src/main.rs lies past the limit and so gives no Rust, and the .sql files
  // add no language.
  ASSERT_EQ(scan.languages.size(), 1u);
  EXPECT_EQ(scan.languages[0].name, "Python");
}

// Separates the two sources of folders: the walk records none here, yet the scan still reports
// those that exist on disk.
TEST(ProjectScanLimit, AFolderTheWalkNeverListedIsStillNotable) {
  TempDir dir("scan-limit-top");
  const stdfs::path root = dir.path();
  // 20,000 top-level files sort before "src": the walk ends inside the top
  // folder before it reaches the folder's entry.
  for (int f = 0; f < 20000; ++f) {
    char file[16];
    std::snprintf(file, sizeof file, "f%05d.go", f);
    put(root / file, "");
  }
  put(root / "src" / "main.rs", "");
  put(root / "tests" / "t.rs", "");
  const ProjectWalk walk = walk_project(root.string());
  const Reference ref = reference_walk(root.string(), kMaxRecordedFiles);
  EXPECT_TRUE(walk.files == ref.files);
  // The limit is reached at f19999.go, and "src" and "tests" sort after it in the same listing, so
  // neither was recorded.
  EXPECT_TRUE(ref.dirs.empty());
  EXPECT_TRUE(walk.dirs.empty());
  EXPECT_EQ(walk.files.back(), "f19999.go");
  const ProjectScan scan = scan_project(root.string());
  ASSERT_EQ(scan.folders.size(), 2u);
  EXPECT_EQ(scan.folders[0].path, "src");
  EXPECT_EQ(scan.folders[1].path, "tests");
  ASSERT_EQ(scan.languages.size(), 1u);
  EXPECT_EQ(scan.languages[0].name, "Go");
  // Five sample files are kept, out of 20,000 that match.
  EXPECT_EQ(scan.languages[0].sample_files.size(), 5u);
}

// A chain of folders named "d", made and removed through folder handles
// because its paths pass the system's limit.
class DeepChain {
 public:
  // Each call names a single part relative to an open handle, so no path passed to the system
  // grows with the depth. The parent is closed once its child is open, so two folder handles at
  // most are held at a time.
  DeepChain(const stdfs::path& root, int depth) : root_(root), depth_(depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
      ::mkdirat(fd, "d", 0755);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    const int file = ::openat(fd, "deep.rs", O_WRONLY | O_CREAT, 0644);
    ::close(file);
    ::mkdirat(fd, "migrations", 0755);
    ::close(fd);
  }
  ~DeepChain() {
    std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth_; ++i) fds.push_back(::openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
    ::unlinkat(fds.back(), "deep.rs", 0);
    ::unlinkat(fds.back(), "migrations", AT_REMOVEDIR);
    // A folder can be removed only once it is empty, so the loop goes from the deepest level up.
    // fds[i] is the folder i levels below the root, and its "d" entry is removed through the
    // parent, fds[i - 1].
    for (int i = depth_; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], "d", AT_REMOVEDIR);
    }
    ::close(fds[0]);
  }

 private:
  stdfs::path root_;
  // The destructor has to go down exactly as many levels as the constructor made.
  int depth_;
};

TEST(ProjectScanLimit, TenThousandLevelsAreWalkedToTheBottom) {
  TempDir dir("scan-deep");
  constexpr int kDepth = 10000;
  // Declared after dir and therefore destroyed before it, so the chain is taken down while the
  // temporary folder still exists.
  const DeepChain chain(dir.path(), kDepth);
  // There is no Cargo.toml in this tree, so this prompt line is the one source of a command.
  put(dir.path() / "README.md", "$ cargo test\n");
  const ProjectWalk walk = walk_project(dir.path().string());
  std::string deep;
  // The path comes to 10,000 × 2 = 20,000 characters before the file name, against a Linux path
  // limit of 4,096 bytes.
  for (int i = 0; i < kDepth; ++i) deep += "d/";
  ASSERT_EQ(walk.files.size(), 2u);
  // Upper case sorts before lower case in byte order, so "README.md" precedes "d/".
  EXPECT_EQ(walk.files[0], "README.md");
  EXPECT_TRUE(walk.files[1] == deep + "deep.rs");
  ASSERT_EQ(walk.dirs.size(), 1u);
  EXPECT_TRUE(walk.dirs[0] == deep + "migrations");
  const ProjectScan scan = scan_project(dir.path().string());
  ASSERT_EQ(scan.languages.size(), 1u);
  EXPECT_EQ(scan.languages[0].name, "Rust");
  ASSERT_EQ(scan.setup_files.size(), 1u);
  EXPECT_EQ(scan.setup_files[0].label, "database migrations");
  ASSERT_EQ(scan.commands.size(), 1u);
  EXPECT_EQ(scan.commands[0].command, "cargo test");
}

TEST(ProjectScanCrossCheck, MakeListsTheKeptTargets) {
  REQUIRE_PEER("make");
  TempDir dir("scan-make");
  const std::string text =
      "build: deps\n\t@true\ntest:\n\t@true\nFOO := 1\n.PHONY: test\nrelease:\ndeps:\nLint: ; @true\n"
      "install:\n# check:\nBAR = 2\n";
  put(dir.path() / "Makefile", text);
  // With -p make prints its database, and with -n it prints the recipes without running them.
  const ProcessResult made = run({"make", "-pn", "-f", "Makefile"}, dir.path());
  // make's database: each rule it knows is "name:" at the start of a line,
  // one it knows only by name is marked "# Not a target:" just before.
  std::set<std::string> known;
  std::string previous;
  std::istringstream lines(made.stdout_text);
  // previous is set in the loop header so that it also advances when the body leaves through
  // continue; otherwise the marker line, which itself starts with "#", would never be remembered.
  for (std::string line; std::getline(lines, line); previous = line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos || line[0] == '#' || line[0] == '\t' || line[0] == ' ') continue;
    if (previous == "# Not a target:") continue;
    const std::string name = line.substr(0, colon);
    // Variable lines are dropped here: "FOO := 1" is cut at its colon to "FOO ", which holds a
    // space. The leading dot removes special targets such as .PHONY.
    if (name.find_first_of(" =\t") != std::string::npos || name.starts_with('.')) continue;
    known.insert(name);
  }
  std::vector<std::string> expected;
  // The set is in byte order, which puts "Lint" before "build". make_targets has to return the
  // same order.
  for (const std::string& name : known) {
    std::string lower = name;
    // The character is taken as unsigned because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* k : {"install", "run", "start", "dev", "serve", "build", "test", "check", "lint", "fmt", "format"}) {
      if (lower == k) expected.push_back(name);
    }
  }
  // The list is pinned as well, so two empty lists could not pass as agreement.
  EXPECT_EQ(expected, (std::vector<std::string>{"Lint", "build", "install", "test"}));
  EXPECT_EQ(make_targets(text), expected);
}

TEST(ProjectScanCrossCheck, PythonTomlReadsTheSameNames) {
  REQUIRE_PEER("python3");
  TempDir dir("scan-toml");
  // Each case has its own folder because the file name decides which reader is used. The cases
  // cover literal, multi-line and escaped strings, dotted keys and inline tables, then repeated
  // keys, broken text and names that are not strings.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a/Cargo.toml", "[package]\nname = \"app\"\n[workspace]\nmembers = []\n"},
      {"b/Cargo.toml", "[workspace]\nmembers = [\"x\"]\n"},
      {"c/Cargo.toml", "[package]\nname = 'lit\\eral'\n"},
      {"d/Cargo.toml", "package.name = \"dotted\"\n"},
      {"e/Cargo.toml", "[package]\nname = \"a\"\nname = \"b\"\n"},
      {"f/Cargo.toml", "[package]\nname = \"\"\"multi\"\"\"\nversion = 1\n"},
      {"g/Cargo.toml", "[package]\nversion = \"1\"\n"},
      {"h/Cargo.toml", "[package\n"},
      {"i/pyproject.toml", "[project]\nname = \"tool\\u00e9\"\n"},
      {"j/pyproject.toml", "[project]\nname = 3\n"},
      {"k/pyproject.toml", "project = { name = \"inline\" }\n"},
      {"l/pyproject.toml", "[build-system]\nrequires = []\n"},
  };
  for (const auto& [path, text] : files) put(dir.path() / path, text);
  // The script answers null both for a file it cannot parse and for one without a usable name,
  // just as the readers under test return an empty optional for either.
  const std::string script = R"(import json, sys, tomllib
out = {}
for path in sys.stdin.read().split():
    try:
        with open(path, "rb") as f:
            t = tomllib.load(f)
    except Exception:
        out[path] = None
        continue
    name = None
    if path.endswith("Cargo.toml"):
        p = t.get("package")
        if isinstance(p, dict) and isinstance(p.get("name"), str):
            name = "package `%s`" % p["name"] + (", workspace" if "workspace" in t else "")
        elif "workspace" in t:
            name = "workspace"
    else:
        p = t.get("project")
        if isinstance(p, dict) and isinstance(p.get("name"), str):
            name = "project `%s`" % p["name"]
    out[path] = name
print(json.dumps(out))
)";
  std::string paths;
  for (const auto& [path, text] : files) paths += path + "\n";
  // The paths are relative and resolve because the program runs in the temporary folder. The
  // script splits them at white space, so none may contain a space.
  const ProcessResult py = run({"python3", "-c", script}, dir.path(), paths);
  ASSERT_TRUE(py.success()) << py.stderr_text;
  const auto expected = nlohmann::json::parse(py.stdout_text);
  for (const auto& [path, text] : files) {
    const std::string full = (dir.path() / path).string();
    const auto ours = path.ends_with("Cargo.toml") ? cargo_manifest_name(full) : pyproject_manifest_name(full);
    const auto& theirs = expected.at(path);
    if (theirs.is_null()) {
      // *ours is evaluated only when the expectation fails, which is when it holds a value.
      EXPECT_FALSE(ours.has_value()) << path << ": " << *ours;
    } else {
      EXPECT_EQ(ours, theirs.get<std::string>()) << path;
    }
  }
}

TEST(ProjectScanCrossCheck, PythonJsonRefusesTheSamePackageFiles) {
  REQUIRE_PEER("python3");
  TempDir dir("scan-pkg");
  // Three of these twelve are accepted: the plain one, the one with a null name, and the one with
  // escaped letters. A repeated key refuses the file at any depth, even under a key the scan has
  // no use for.
  const std::vector<std::string> texts = {
      R"({"name":"web","scripts":{"build":"b","dev":"d"}})",
      R"({"name":"web","name":"again"})",
      R"({"scripts":{"build":"a","build":"b"}})",
      R"({"deps":{"x":{"y":1,"y":2}},"name":"deep"})",
      R"({"name":42})",
      R"({"name":null,"scripts":{}})",
      R"({"scripts":["build"]})",
      R"({"scripts":{"build":7}})",
      R"({"scripts":null})",
      R"([])",
      R"({"name":"\u00e9t\u00e9","version":"1"})",
      R"({"name":"trailing"} x)",
  };
  std::string listing;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    put(dir.path() / (std::to_string(i) + ".json"), texts[i]);
    listing += std::to_string(i) + ".json\n";
  }
  // Python's reader keeps the last of two equal keys by default, so the hook raises an error for
  // them. A null name counts as missing, but null scripts are refused, because the default {}
  // applies only when the key is absent.
  const std::string script = R"(import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(items)
out = {}
for path in sys.stdin.read().split():
    try:
        with open(path, encoding="utf-8") as f:
            v = json.load(f, object_pairs_hook=pairs)
        if not isinstance(v, dict):
            raise ValueError("not an object")
        name = v.get("name")
        if name is not None and not isinstance(name, str):
            raise ValueError("name")
        scripts = v.get("scripts", {})
        if not isinstance(scripts, dict) or not all(isinstance(s, str) for s in scripts.values()):
            raise ValueError("scripts")
        out[path] = {"name": name, "scripts": sorted(scripts)}
    except Exception:
        out[path] = None
print(json.dumps(out))
)";
  const ProcessResult py = run({"python3", "-c", script}, dir.path(), listing);
  ASSERT_TRUE(py.success()) << py.stderr_text;
  const auto expected = nlohmann::json::parse(py.stdout_text);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string file = std::to_string(i) + ".json";
    const auto ours = read_package_json((dir.path() / file).string());
    const auto& theirs = expected.at(file);
    if (theirs.is_null()) {
      ++refused;
      EXPECT_FALSE(ours.has_value()) << texts[i];
      continue;
    }
    ASSERT_TRUE(ours.has_value()) << texts[i];
    EXPECT_EQ(ours->name.has_value(), !theirs["name"].is_null()) << texts[i];
    if (ours->name) {
      EXPECT_EQ(*ours->name, theirs["name"].get<std::string>());
    }
    std::vector<std::string> names;
    for (const auto& [k, v] : ours->scripts) names.push_back(k);
    // Python sorts the script names, so this also checks that ours come out in sorted order.
    EXPECT_EQ(names, theirs["scripts"].get<std::vector<std::string>>()) << texts[i];
  }
  // The count keeps the test from passing with a script that refuses everything or nothing.
  EXPECT_EQ(refused, 9u);
}

TEST(ProjectScanDriver, ScanPrintsOneJsonObject) {
  TempDir dir("scan-driver");
  put(dir.path() / "web" / "package.json", R"({"name":"web","scripts":{"dev":"vite"}})");
  put(dir.path() / "src" / "main.ts", "");
  const stdfs::path agent = ::vessarin::testing::bin_dir() / "vessarin-agent";
  const ProcessResult out = run({agent.string(), "scan", dir.path().string()}, dir.path());
  ASSERT_TRUE(out.success()) << out.stderr_text;
  // ordered_json keeps the keys as they were printed, so the comparison of the two dumps covers
  // field order as well as values.
  const auto scan = nlohmann::ordered_json::parse(out.stdout_text);
  EXPECT_EQ(scan.dump(), scan_to_json(scan_project(dir.path().string())).dump());
  EXPECT_EQ(scan["commands"][0]["command"], "cd web; npm run dev");
  EXPECT_EQ(scan["manifests"][0]["name"], "package `web`");

  // "." holds no name of its own, so "src" can only come from the folder the driver was started
  // in.
  const ProcessResult relative = run({agent.string(), "scan", "."}, dir.path() / "src");
  ASSERT_TRUE(relative.success()) << relative.stderr_text;
  EXPECT_EQ(nlohmann::json::parse(relative.stdout_text)["name"], "src");

  // The driver fails with 1 for a folder that does not exist, whereas scan_project itself returns
  // a scan for one. A missing argument is told apart by exit code 2.
  const ProcessResult missing = run({agent.string(), "scan", (dir.path() / "nothing").string()}, dir.path());
  EXPECT_EQ(missing.exit_code, 1);
  const ProcessResult bare = run({agent.string(), "scan"}, dir.path());
  EXPECT_EQ(bare.exit_code, 2);
}

}  // namespace
}  // namespace vessarin::project_scan
