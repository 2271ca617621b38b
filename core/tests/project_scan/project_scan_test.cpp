// The project scan over small trees the tests build: what it lists, in which
// order, with which labels, names and commands, and what it leaves out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project_scan/project_scan.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::project_scan {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// enum and outside the unnamed one. A failed comparison then shows the label and not a raw value.
void PrintTo(CommandCategory category, std::ostream* os) { *os << category_label(category); }

namespace {

namespace stdfs = std::filesystem;
using ::vessarin::testing::TempDir;
using C = CommandCategory;

// The default text serves tests where only the file's name matters. Binary mode keeps bytes such
// as "\r\n" and "\xff" exactly as the test gives them.
void put(const stdfs::path& file, std::string_view text = "x\n") {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Keeps the order of the scan, so comparing the result with a list checks order as well as
// content.
std::vector<std::string> command_texts(const ProjectScan& scan) {
  std::vector<std::string> out;
  for (const auto& c : scan.commands) out.push_back(c.command);
  return out;
}

// Returns the first exact match or null. The pointer leads into scan.commands, so it is valid only
// while that scan lives and its list is unchanged.
const SuggestedCommand* find_command(const ProjectScan& scan, std::string_view command) {
  for (const auto& c : scan.commands) {
    if (c.command == command) return &c;
  }
  return nullptr;
}

TEST(ProjectScan, EmptyFolderHasOnlyItsName) {
  TempDir dir("scan-empty");
  // A folder with a fixed name is made inside the temporary one, so that the expected name can be
  // written down; its space checks that the name is taken whole.
  const stdfs::path root = dir.path() / "my project";
  stdfs::create_directory(root);
  const ProjectScan scan = scan_project(root.string());
  EXPECT_EQ(scan.name, "my project");
  EXPECT_TRUE(scan.languages.empty());
  EXPECT_TRUE(scan.folders.empty());
  EXPECT_TRUE(scan.manifests.empty());
  EXPECT_TRUE(scan.docs.empty());
  EXPECT_TRUE(scan.setup_files.empty());
  EXPECT_TRUE(scan.commands.empty());
}

TEST(ProjectScan, NameRule) {
  struct Case {
    std::string root;
    std::string name;
  };
  // A trailing "/" or "/." is passed over to reach the last part. Where that leaves nothing usable
  // (the root, an empty path, only blanks, "..", or bytes that are not UTF-8) the name is
  // "workspace". Blanks around other text stay, as in " a ".
  const std::vector<Case> cases = {
      {"/", "workspace"},           {"", "workspace"},          {"/home/me/proj", "proj"},
      {"/home/me/proj/", "proj"},   {"/home/me/proj/.", "proj"}, {"/home/me/  ", "workspace"},
      {"/home/me/ a ", " a "},      {"/home/me/\xff\xfe", "workspace"}, {"/home/me/..", "workspace"},
      {"/srv/caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(project_name(c.root), c.name) << c.root;
  // Only the name is checked, because the rest depends on the machine the test runs on.
  EXPECT_EQ(scan_project("/").name, "workspace");
}

TEST(ProjectScan, SkippedNamesAreExactForFilesAndFolders) {
  TempDir dir("scan-skip");
  const stdfs::path root = dir.path();
  // Each name is tried at the top and inside src, which makes 2 × 16 = 32 files that must not show
  // up.
  for (const char* skipped : {".git", "dist", "venv", "build", ".next", ".venv", ".idea", "target", ".vscode",
                              ".vessarin", ".halvicor", "__pycache__", ".mypy_cache", ".ruff_cache", "node_modules",
                              ".pytest_cache"}) {
    put(root / skipped / "inside.rs");
    put(root / "src" / skipped / "inside.rs");
  }
  put(root / "pkg" / "build");  // a file of a skipped name
  // "build", "Build" and "BUILD" are three files only on a file system that tells case apart, and
  // the expected list relies on that.
  put(root / "pkg" / "Build");
  put(root / "pkg" / "BUILD");
  put(root / "Target" / "kept.rs");
  put(root / "src" / "main.rs");
  const ProjectWalk walk = walk_project(root.string());
  // The paths are in byte order, so upper case comes first: "Target" before "pkg", and "BUILD"
  // before "Build".
  EXPECT_EQ(walk.files, (std::vector<std::string>{"Target/kept.rs", "pkg/BUILD", "pkg/Build", "src/main.rs"}));
  ASSERT_EQ(walk.by_extension.count("rs"), 1u);
  // Of the 34 .rs files, only Target/kept.rs and src/main.rs remain, so the extension table leaves
  // out skipped folders too.
  EXPECT_EQ(walk.by_extension.at("rs").size(), 2u);
}

TEST(ProjectScan, ExtensionsAreLowerCasedAndDotFilesHaveNone) {
  TempDir dir("scan-ext");
  // A leading dot does not start an extension, so ".env" has none, while "..x.py" has "py". Only
  // the last part counts: "archive.tar.GZ" is "gz" and not "tar.gz".
  for (const char* f : {".env", "Makefile", "A.RS", "b.Rs", "..x.py", "archive.tar.GZ"}) put(dir.path() / f);
  const ProjectWalk walk = walk_project(dir.path().string());
  std::vector<std::string> keys;
  for (const auto& [k, v] : walk.by_extension) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"gz", "py", "rs"}));
  // Only the key is lower-cased; the paths keep their spelling.
  EXPECT_EQ(walk.by_extension.at("rs"), (std::vector<std::string>{"A.RS", "b.Rs"}));
}

TEST(ProjectScan, SevenCratesListSixRootFirst) {
  TempDir dir("scan-cargo");
  const stdfs::path root = dir.path();
  put(root / "Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  // With the workspace file there are eight Cargo manifests, two more than the six that are kept.
  for (int i = 1; i <= 7; ++i) {
    put(root / "crates" / ("c" + std::to_string(i)) / "Cargo.toml",
        "[package]\nname = \"c" + std::to_string(i) + "\"\nversion = \"0.1.0\"\n");
  }
  const ProjectScan scan = scan_project(root.string());
  ASSERT_EQ(scan.manifests.size(), 6u);
  EXPECT_EQ(scan.manifests[0], (DetectedManifest{"Cargo", "Cargo.toml", "workspace"}));
  // c1 to c5 fill the five places after the root, so c6 and c7 are dropped.
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(scan.manifests[i].path, "crates/c" + std::to_string(i) + "/Cargo.toml");
    EXPECT_EQ(scan.manifests[i].name, "package `c" + std::to_string(i) + "`");
  }
  EXPECT_EQ(scan.languages.size(), 1u);
  EXPECT_EQ(scan.languages[0].name, "Rust");
  // No .rs file exists here, so Rust comes from the manifests alone, with a single one of them as
  // its sample.
  EXPECT_EQ(scan.languages[0].sample_files, (std::vector<std::string>{"Cargo.toml"}));
  EXPECT_EQ(scan.folders.size(), 1u);
  EXPECT_EQ(scan.folders[0].role, "Rust crates");
  // The list goes by category first (build, test, format, check) and by text within a category. It
  // holds 6 × 4 = 24 commands, so the two manifests that were cut suggest nothing either.
  EXPECT_EQ(command_texts(scan), (std::vector<std::string>{"cargo build", "cd crates/c1; cargo build",
                                                           "cd crates/c2; cargo build", "cd crates/c3; cargo build",
                                                           "cd crates/c4; cargo build", "cd crates/c5; cargo build",
                                                           "cargo test", "cd crates/c1; cargo test",
                                                           "cd crates/c2; cargo test", "cd crates/c3; cargo test",
                                                           "cd crates/c4; cargo test", "cd crates/c5; cargo test",
                                                           "cargo fmt --all", "cd crates/c1; cargo fmt --all",
                                                           "cd crates/c2; cargo fmt --all", "cd crates/c3; cargo fmt --all",
                                                           "cd crates/c4; cargo fmt --all", "cd crates/c5; cargo fmt --all",
                                                           "cargo check", "cd crates/c1; cargo check",
                                                           "cd crates/c2; cargo check", "cd crates/c3; cargo check",
                                                           "cd crates/c4; cargo check", "cd crates/c5; cargo check"}));
}

TEST(ProjectScan, ManifestNames) {
  struct Case {
    std::string file;
    std::string text;
    std::optional<std::string> name;
  };
  // In a Cargo.toml the mere presence of the "workspace" key counts, even as "workspace = 3". A
  // name that is not a string is no name, and a repeated key makes the whole file invalid. For
  // pyproject.toml only [project] is read, so a name under [tool.poetry] is not found. In go.mod
  // the comment, the extra blanks and the "\r" are passed over.
  const std::vector<Case> cases = {
      {"Cargo.toml", "[package]\nname = \"app\"\n\n[workspace]\nmembers = []\n", "package `app`, workspace"},
      {"Cargo.toml", "[package]\nname = \"app\"\n", "package `app`"},
      {"Cargo.toml", "[workspace]\n", "workspace"},
      {"Cargo.toml", "workspace = 3\n", "workspace"},
      {"Cargo.toml", "[package]\nname = 5\n", std::nullopt},
      {"Cargo.toml", "[package\nname = \"app\"\n", std::nullopt},  // invalid TOML
      {"Cargo.toml", "a = 1\na = 2\n", std::nullopt},
      {"pyproject.toml", "[project]\nname = \"tool\"\n", "project `tool`"},
      {"pyproject.toml", "[tool.poetry]\nname = \"tool\"\n", std::nullopt},
      {"pyproject.toml", "= broken", std::nullopt},
      {"requirements.txt", "name = \"x\"\n", std::nullopt},
      {"go.mod", "// c\r\nmodule  example.com/m  \r\ngo 1.22\n", "module `example.com/m`"},
      {"go.mod", "module\n", std::nullopt},
      {"package.json", "{\"name\":\"web\"}", "package `web`"},
      {"package.json", "{\"name\":null}", std::nullopt},
      {"package.json", "{\"name\":42}", std::nullopt},
      {"package.json", "{\"name\":\"a\",\"name\":\"b\"}", std::nullopt},
      {"package.json", "[1]", std::nullopt},
      {"pom.xml", "<project/>", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, removed at the end of its round, so exactly one manifest is
    // expected each time.
    TempDir dir("scan-names");
    put(dir.path() / c.file, c.text);
    const ProjectScan scan = scan_project(dir.path().string());
    // A manifest stays in the list even when its content is broken; it just has no name.
    ASSERT_EQ(scan.manifests.size(), 1u) << c.file << ": " << c.text;
    EXPECT_EQ(scan.manifests[0].name, c.name) << c.file << ": " << c.text;
    // The readers of a text give what the scan found in the file.
    std::optional<std::string> from_text;
    if (c.file == "Cargo.toml") from_text = cargo_manifest_name_from_text(c.text);
    if (c.file == "pyproject.toml") from_text = pyproject_manifest_name_from_text(c.text);
    if (c.file == "go.mod") from_text = go_module_name_from_text(c.text);
    if (c.file == "package.json") {
      // This reader returns the parsed fields and not a finished label, so the label is put
      // together here.
      const auto package = package_json_from_text(c.text);
      if (package && package->name) from_text = "package `" + *package->name + "`";
    }
    EXPECT_EQ(from_text, c.name) << c.file << ": " << c.text;
  }
}

// A package.json far past the read limit is not read: no name, no scripts,
// only the install every package.json suggests.
TEST(ProjectScan, ATenMegabytePackageJsonIsNotRead) {
  TempDir dir("scan-huge-package");
  std::string text = R"({"name":"big","scripts":{"build":"tsc"},"pad":")";
  // This appends 10 × 1,048,576 = 10,485,760 letters inside a JSON string, so the text grows but
  // stays valid.
  text.append(10u << 20, 'x');
  text += "\"}";
  put(dir.path() / "package.json", text);
  EXPECT_FALSE(read_package_json((dir.path() / "package.json").string()));
  // Shows that the content is acceptable, so the refusal above can only come from the size.
  ASSERT_TRUE(package_json_from_text(text)) << "the text itself is a package.json";
  EXPECT_EQ(package_json_from_text(text)->name, "big");
  const ProjectScan scan = scan_project(dir.path().string());
  ASSERT_EQ(scan.manifests.size(), 1u);
  EXPECT_EQ(scan.manifests[0].name, std::nullopt);
  EXPECT_EQ(scan.commands, (std::vector<SuggestedCommand>{{"npm install", "package.json", C::Install}}));
}

// The scripts are given out of order to show the sorting by category. "deploy" fits no known
// category and is left out, while "postinstall" is kept as an install step.
TEST(ProjectScan, NpmScriptsInAFolder) {
  TempDir dir("scan-npm");
  put(dir.path() / "web" / "package.json",
      R"({"name":"web","scripts":{"postinstall":"x","lint":"eslint","dev":"vite","build":"vite build","deploy":"y"}})");
  const ProjectScan scan = scan_project(dir.path().string());
  // The source tells the two origins apart: commands from the scripts table carry
  // "web/package.json scripts", and the install that comes with the file itself carries only its
  // path.
  const std::vector<SuggestedCommand> expected = {
      {"cd web; npm run dev", "web/package.json scripts", C::Run},
      {"cd web; npm run build", "web/package.json scripts", C::Build},
      {"cd web; npm run lint", "web/package.json scripts", C::Lint},
      {"cd web; npm install", "web/package.json", C::Install},
      {"cd web; npm run postinstall", "web/package.json scripts", C::Install},
  };
  EXPECT_EQ(scan.commands, expected);
  ASSERT_EQ(scan.manifests.size(), 1u);
  EXPECT_EQ(scan.manifests[0].name, "package `web`");
  ASSERT_EQ(scan.languages.size(), 1u);
  // The tree has no script files, so the language follows from package.json alone.
  EXPECT_EQ(scan.languages[0].name, "JavaScript/TypeScript");
}

TEST(ProjectScan, LockfilesChooseThePackageManager) {
  struct Case {
    std::vector<std::string> locks;
    std::string install;
    std::string test;
  };
  // A lock file counts when it lies beside package.json or at the top. With both kinds present
  // pnpm wins, whichever of the two places each is in. The test command is spelled "npm run test"
  // for npm but "yarn test" and "pnpm test" for the others.
  const std::vector<Case> cases = {
      {{"yarn.lock"}, "cd app/ui; yarn install", "cd app/ui; yarn test"},
      {{"app/ui/yarn.lock"}, "cd app/ui; yarn install", "cd app/ui; yarn test"},
      {{"yarn.lock", "app/ui/pnpm-lock.yaml"}, "cd app/ui; pnpm install", "cd app/ui; pnpm test"},
      {{"pnpm-lock.yaml", "app/ui/yarn.lock"}, "cd app/ui; pnpm install", "cd app/ui; pnpm test"},
      {{"app/yarn.lock"}, "cd app/ui; npm install", "cd app/ui; npm run test"},  // only its folder or the top
      {{}, "cd app/ui; npm install", "cd app/ui; npm run test"},
  };
  for (const Case& c : cases) {
    TempDir dir("scan-locks");
    put(dir.path() / "app" / "ui" / "package.json", R"({"scripts":{"test":"jest"}})");
    for (const std::string& lock : c.locks) put(dir.path() / lock);
    const ProjectScan scan = scan_project(dir.path().string());
    EXPECT_NE(find_command(scan, c.install), nullptr) << c.install;
    EXPECT_NE(find_command(scan, c.test), nullptr) << c.test;
    // One install and one test command, so a second lock file does not add commands for a second
    // manager.
    EXPECT_EQ(scan.commands.size(), 2u);
  }
}

TEST(ProjectScan, UnreadablePackageJsonKeepsItsInstallCommand) {
  // One wrong part refuses the whole file: with "name":42 even the valid build script is not
  // suggested. The last two texts are cut-off JSON and bytes that are not UTF-8.
  for (const char* text : {R"({"scripts":[]})", R"({"scripts":{"build":1}})", R"({"name":42,"scripts":{"build":"b"}})",
                           R"({"scripts":{"build":"a","build":"b"}})", "{", "\xff{}"}) {
    TempDir dir("scan-badpkg");
    put(dir.path() / "package.json", text);
    const ProjectScan scan = scan_project(dir.path().string());
    // The install command depends only on the file being there, so it survives content that cannot
    // be read.
    EXPECT_EQ(scan.commands, (std::vector<SuggestedCommand>{{"npm install", "package.json", C::Install}})) << text;
    ASSERT_EQ(scan.manifests.size(), 1u);
    EXPECT_FALSE(scan.manifests[0].name.has_value());
  }
}

TEST(ProjectScan, DotnetSolutionAndProjects) {
  TempDir dir("scan-dotnet");
  put(dir.path() / "App.sln");
  put(dir.path() / "src" / "Api" / "Api.csproj");
  put(dir.path() / "tests" / "Api.Tests" / "Api.Tests.csproj");
  const ProjectScan scan = scan_project(dir.path().string());
  // The solution and both projects can be built. Only the project that is not a test project gets
  // a run command, and only the solution and the test project get a test command.
  const std::vector<SuggestedCommand> expected = {
      {"dotnet run --project src/Api/Api.csproj", "src/Api/Api.csproj", C::Run},
      {"dotnet build", "App.sln", C::Build},
      {"dotnet build src/Api/Api.csproj", "src/Api/Api.csproj", C::Build},
      {"dotnet build tests/Api.Tests/Api.Tests.csproj", "tests/Api.Tests/Api.Tests.csproj", C::Build},
      {"dotnet test", "App.sln", C::Test},
      {"dotnet test tests/Api.Tests/Api.Tests.csproj", "tests/Api.Tests/Api.Tests.csproj", C::Test},
  };
  EXPECT_EQ(scan.commands, expected);
  ASSERT_EQ(scan.manifests.size(), 3u);
  // The solution lies at the top and so comes before the projects in deeper folders.
  EXPECT_EQ(scan.manifests[0], (DetectedManifest{".NET", "App.sln", std::nullopt}));
  ASSERT_EQ(scan.languages.size(), 1u);
  EXPECT_EQ(scan.languages[0].name, "C#/.NET");
}

TEST(ProjectScan, DotnetKeepsEightByDepthThenPath) {
  TempDir dir("scan-dotnet8");
  // These lie one level deeper than the files in "a", so they come second: five Q files and then
  // three P files make eight, and P3 and P4 are dropped.
  for (int i = 0; i < 5; ++i) put(dir.path() / "deep" / "x" / ("P" + std::to_string(i) + ".fsproj"));
  // The upper-case ending shows that the extension is matched without regard to case, while the
  // path keeps its spelling.
  for (int i = 0; i < 5; ++i) put(dir.path() / "a" / ("Q" + std::to_string(i) + ".CSPROJ"));
  const ProjectScan scan = scan_project(dir.path().string());
  ASSERT_EQ(scan.manifests.size(), 8u);
  EXPECT_EQ(scan.manifests[4].path, "a/Q4.CSPROJ");
  EXPECT_EQ(scan.manifests[7].path, "deep/x/P2.fsproj");
}

TEST(ProjectScan, MakefileTargets) {
  TempDir dir("scan-make");
  // "release" is a real target but not one of the known names. The assignment and .PHONY look like
  // targets because of their colons and have to be left out.
  put(dir.path() / "Makefile", "build: deps\n\tcc -o app app.c\ntest:\nFOO := 1\n.PHONY: test\nrelease:\n");
  const ProjectScan scan = scan_project(dir.path().string());
  EXPECT_EQ(scan.commands, (std::vector<SuggestedCommand>{{"make build", "Makefile", C::Build},
                                                          {"make test", "Makefile", C::Test}}));
  EXPECT_EQ(scan.manifests, (std::vector<DetectedManifest>{{"Make", "Makefile", std::nullopt}}));
}

TEST(ProjectScan, MakeAndJustFileNamesIgnoreCase) {
  TempDir dir("scan-just");
  // The indented recipe line is not taken as a target. "Serve" is recognized without regard to
  // case, yet the command repeats it as written, since just needs the exact name.
  put(dir.path() / "tools" / "JUSTFILE", "fmt:\n  cargo fmt\nServe:\n");
  put(dir.path() / "GNUmakefile", "lint:\n");
  // "makefile.am" only begins like a known name; the whole file name has to match, so its "lint"
  // adds nothing.
  put(dir.path() / "makefile.am", "lint:\n");
  const ProjectScan scan = scan_project(dir.path().string());
  EXPECT_EQ(scan.commands, (std::vector<SuggestedCommand>{{"cd tools; just Serve", "tools/JUSTFILE", C::Run},
                                                          {"cd tools; just fmt", "tools/JUSTFILE", C::Format},
                                                          {"make lint", "GNUmakefile", C::Lint}}));
}

TEST(ProjectScan, MakeTargetRules) {
  EXPECT_EQ(make_targets("build: deps\ntest:\nFOO := 1\n.PHONY: test\nrelease:\n"),
            (std::vector<std::string>{"build", "test"}));
  // Leading blanks and the "\r" are trimmed, a bare "check" counts without a colon, and a repeated
  // "install" is given once. Dropped are the comment, the line with "=", the name with brackets,
  // and the two with a blank inside, one of them a no-break space in UTF-8.
  EXPECT_EQ(make_targets("  Build:\r\n# test:\ncheck\nlint = x:\nfmt(x):\nrun test:\nrun\xc2\xa0x:\ninstall:\ninstall:\n"),
            (std::vector<std::string>{"Build", "check", "install"}));
  EXPECT_TRUE(make_targets("").empty());
}

TEST(ProjectScan, ReadmeFencesAndPromptLines) {
  TempDir dir("scan-readme");
  // The bash block and the unmarked "~~~" block are read as commands, the json and python blocks
  // are not, so "pip install x" does not appear. Outside a block a line counts after "$ " or "> ".
  // "echo hi" has the prompt but does not start with a known tool.
  put(dir.path() / "README.md",
      "# App\n\n```bash\nnpm ci\nnpm run start\n# a comment\n```\n\n  $ cargo run --release  \n"
      "> git clone x\n$ echo hi\n```json\n{\n\"npm test\": 1\n}\n```\n~~~\nmake test\n~~~\n```python\npip install x\n```\n");
  const ProjectScan scan = scan_project(dir.path().string());
  // Within a category the order is by text and not by place in the document: "cargo run --release"
  // comes before "npm run start", which stands earlier in the README.
  const std::vector<SuggestedCommand> expected = {
      {"cargo run --release", "README.md", C::Run},
      {"npm run start", "README.md", C::Run},
      {"make test", "README.md", C::Test},
      {"git clone x", "README.md", C::Other},
      {"npm ci", "README.md", C::Other},
  };
  EXPECT_EQ(scan.commands, expected);
  EXPECT_EQ(scan.docs, (std::vector<LabeledPath>{{"README.md", "top-level README"}}));
}

TEST(ProjectScan, DocumentCandidatesAreCutToTwelvePerDocumentAndSixDocuments) {
  TempDir dir("scan-docs");
  std::string many = "```sh\n";
  // Twenty tags, v10 to v29. Two digits throughout make text order equal to number order, so the
  // twelve kept are v10 to v21.
  for (int i = 10; i < 30; ++i) many += "git tag v" + std::to_string(i) + "\n";
  many += "```\n";
  put(dir.path() / "README.md", many);
  // With the README there are eight documents, two more than are read, so the commands of d5 and
  // d6 are missing.
  for (int i = 0; i < 7; ++i) put(dir.path() / "docs" / ("d" + std::to_string(i) + ".md"), "$ make x" + std::to_string(i) + "\n");
  const ProjectScan scan = scan_project(dir.path().string());
  std::size_t tags = 0;
  for (const auto& c : scan.commands) tags += c.command.starts_with("git tag") ? 1 : 0;
  EXPECT_EQ(tags, 12u);
  EXPECT_NE(find_command(scan, "git tag v21"), nullptr);
  EXPECT_EQ(find_command(scan, "git tag v22"), nullptr);
  // README and docs/d0..d4 are the first six documents.
  EXPECT_NE(find_command(scan, "make x4"), nullptr);
  EXPECT_EQ(find_command(scan, "make x5"), nullptr);
}

TEST(ProjectScan, DocCommandCandidates) {
  struct Case {
    std::string line;
    std::optional<std::string> candidate;
  };
  // The start of a line is matched without regard to case and the text comes back trimmed but
  // otherwise unchanged. Some tools need a blank after the name, so "npmx" fails, while "pytest-x"
  // and "./gradlewRun" pass. A line ending in a colon is taken as prose.
  const std::vector<Case> cases = {
      {"  npm install  ", "npm install"}, {"NPM Install", "NPM Install"}, {"./gradlewRun", "./gradlewRun"},
      {"pytest-x", "pytest-x"},          {"npmx", std::nullopt},        {"# npm i", std::nullopt},
      {"// npm i", std::nullopt},        {"npm run:", std::nullopt},    {":", std::nullopt},
      {"{", std::nullopt},               {"}", std::nullopt},           {"", std::nullopt},
      {"echo npm", std::nullopt},        {"export A=1", "export A=1"},  {"pwsh -c x", "pwsh -c x"},
      {"docker-compose up -d", "docker-compose up -d"},
  };
  for (const Case& c : cases) EXPECT_EQ(doc_command_candidate(c.line), c.candidate) << c.line;
}

TEST(ProjectScan, DocCommandCategories) {
  struct Case {
    std::string candidate;
    C category;
  };
  // These are whole command lines, not task names. "npm run build-dev" is a build although it
  // contains "dev", and "npm ci" stays in the other group because it does not contain the word
  // "install".
  const std::vector<Case> cases = {
      {"npm install", C::Install},          {"dotnet restore", C::Install},     {"docker compose up -d", C::Run},
      {"docker-compose up", C::Run},        {"dotnet run", C::Run},             {"cargo run --release", C::Run},
      {"npm run dev", C::Run},              {"pnpm dev", C::Run},               {"npx vite", C::Run},
      {"npm start", C::Run},                {"python -m http.server", C::Other}, {"npm run serve", C::Run},
      {"cargo build --release", C::Build},  {"go test ./...", C::Test},         {"cargo fmt", C::Format},
      {"ruff format .", C::Format},         {"npm run lint", C::Lint},          {"cargo check", C::Check},
      {"npm ci", C::Other},                 {"pip install -r x.txt", C::Install}, {"npm run build-dev", C::Build},
  };
  for (const Case& c : cases) EXPECT_EQ(doc_command_category(c.candidate), c.category) << c.candidate;
}

TEST(ProjectScan, TaskNameCategories) {
  struct Case {
    std::string name;
    C category;
  };
  // The run words have to be the whole name, in any case, so "dev:web" is not a run task. Words
  // such as "install", "build", "test" and "check" also count inside a longer name. With two of
  // them the order of the checks decides: "install-build" is an install, "build:test" a build, and
  // "fmt:check" a check.
  const std::vector<Case> cases = {
      {"dev", C::Run},           {"START", C::Run},          {"serve", C::Run},       {"run", C::Run},
      {"dev:web", C::Other},     {"postinstall", C::Install}, {"build:test", C::Build}, {"e2e-test", C::Test},
      {"format", C::Format},     {"fmt", C::Format},         {"fmt:check", C::Check}, {"lint", C::Lint},
      {"typecheck", C::Check},   {"deploy", C::Other},       {"install-build", C::Install},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_task_name(c.name), c.category) << c.name;
  // This is the wording PrintTo shows in failed comparisons.
  EXPECT_EQ(category_label(C::Install), "install dependencies");
  EXPECT_EQ(category_label(C::Other), "other");
}

TEST(ProjectScan, PythonManifestsShareOneTestCommand) {
  TempDir dir("scan-python");
  put(dir.path() / "pyproject.toml", "[project]\nname = \"tool\"\n");
  put(dir.path() / "requirements.txt", "pytest\n");
  const ProjectScan scan = scan_project(dir.path().string());
  // The test command stands once, with pyproject.toml as its source, although two Python manifests
  // lie in the same folder. requirements.txt adds only its install command.
  const std::vector<SuggestedCommand> expected = {
      {"python -m pytest", "pyproject.toml", C::Test},
      {"python -m ruff format .", "pyproject.toml", C::Format},
      {"python -m ruff check .", "pyproject.toml", C::Lint},
      {"python -m pip install -r requirements.txt", "requirements.txt", C::Install},
  };
  EXPECT_EQ(scan.commands, expected);
}

TEST(ProjectScan, GoGradleMavenAndCompose) {
  TempDir dir("scan-more");
  put(dir.path() / "svc" / "go.mod", "module example.com/svc\n");
  put(dir.path() / "jvm" / "build.gradle.kts");
  // The wrapper lies beside the build file in jvm and turns "gradle" into "./gradlew" there. The
  // folder old has none, so its command uses the installed tool.
  put(dir.path() / "jvm" / "gradlew");
  put(dir.path() / "old" / "build.gradle");
  put(dir.path() / "pom.xml");
  put(dir.path() / "docker-compose.yml");
  put(dir.path() / "docker-compose.override.yml");
  const ProjectScan scan = scan_project(dir.path().string());
  // Only presence is checked here; the order of commands is left to the tests that compare whole
  // lists.
  for (const char* c : {"cd svc; go build ./...", "cd svc; go test ./...", "cd svc; gofmt -w .",
                        "cd jvm; ./gradlew build", "cd jvm; ./gradlew test", "cd old; gradle build", "mvn package",
                        "mvn test"}) {
    EXPECT_NE(find_command(scan, c), nullptr) << c;
  }
  const SuggestedCommand* up = find_command(scan, "docker compose up");
  ASSERT_NE(up, nullptr);
  // The override file lies beside this one, yet the command is credited to the main compose file.
  EXPECT_EQ(up->source, "docker-compose.yml");
  EXPECT_EQ(up->category, C::Run);
  ASSERT_FALSE(scan.manifests.empty());
  EXPECT_EQ(scan.manifests[0], (DetectedManifest{"Maven", "pom.xml", std::nullopt}));
  std::vector<std::string> languages;
  for (const auto& l : scan.languages) languages.push_back(l.name);
  // Gradle and Maven share one language entry, and the compose files add none.
  EXPECT_EQ(languages, (std::vector<std::string>{"Go", "Java/Kotlin"}));
}

TEST(ProjectScan, SetupSensitiveFiles) {
  TempDir dir("scan-env");
  // launchSettings.json is placed twice because only the one inside a Properties folder counts;
  // the one at the top is missing from the expected list.
  for (const char* f : {".env", ".envrc", ".env.example.local", ".env.local.example", ".env.example",
                        "launchSettings.json", "Api/Properties/launchSettings.json", "appsettings.json",
                        "appsettings.Development.json"}) {
    put(dir.path() / f);
  }
  const ProjectScan scan = scan_project(dir.path().string());
  // The start of the name decides between the two .env labels: ".env.example.local" is a template,
  // but ".env.local.example" is configuration. Entries lie in order of depth and then bytes, so
  // "appsettings.Development.json" comes before "appsettings.json", and the Properties file is
  // last.
  const std::vector<LabeledPath> expected = {
      {".env", "environment configuration"},
      {".env.example", "environment template"},
      {".env.example.local", "environment template"},
      {".env.local.example", "environment configuration"},
      {".envrc", "environment configuration"},
      {"appsettings.Development.json", "environment-specific ASP.NET settings"},
      {"appsettings.json", "ASP.NET app settings"},
      {"Api/Properties/launchSettings.json", "ASP.NET launch profile"},
  };
  EXPECT_EQ(scan.setup_files, expected);
}

TEST(ProjectScan, SetupSensitiveFoldersAndTheCut) {
  TempDir dir("scan-setup");
  // Files are labelled by name and folders by their own name, so db/migrations/001.sql is not
  // listed itself but brings in both db and db/migrations. The folder sql has no label and gives
  // no entry.
  for (const char* f : {"Dockerfile", "compose.yaml", ".devcontainer/devcontainer.json", "global.json",
                        "web/vite.config.ts", "prisma/schema.prisma", "src/db/seed.sql", "sql/x.sql",
                        "infra/main.tf", "db/migrations/001.sql", "a/database/b/c.sql"}) {
    put(dir.path() / f);
  }
  const ProjectScan scan = scan_project(dir.path().string());
  // The six entries at the top level come first and then the six one level down, each group in
  // byte order.
  const std::vector<LabeledPath> expected = {
      {"Dockerfile", "container build definition"},
      {"compose.yaml", "local service stack"},
      {"db", "database assets"},
      {"global.json", ".NET SDK pin"},
      {"infra", "infrastructure or local service config"},
      {"prisma", "Prisma schema/migrations"},
      {".devcontainer/devcontainer.json", "dev container config"},
      {"a/database", "database assets"},
      {"db/migrations", "database migrations"},
      {"prisma/schema.prisma", "database schema"},
      {"src/db", "database assets"},
      {"web/vite.config.ts", "frontend dev-server/build config"},
  };
  EXPECT_EQ(scan.setup_files, expected);
}

TEST(ProjectScan, DocumentRulesAndOrder) {
  TempDir dir("scan-doclabels");
  for (const char* f : {"README.md", "CONTRIBUTING.md", "docs/guide.rst", "docs/Setup.adoc", "pkg/README.txt",
                        "pkg/readme-extra.mdx", "notes.md", "LICENSE", "sub/readme.md", "x/RunBook.TXT"}) {
    put(dir.path() / f);
  }
  const ProjectScan scan = scan_project(dir.path().string());
  // The kind of document comes first: the top README, then setup texts, other project documents
  // and component READMEs. Depth and path order the entries within a kind. Names match without
  // regard to case, as RunBook.TXT shows; notes.md and LICENSE fit no rule.
  const std::vector<LabeledPath> expected = {
      {"README.md", "top-level README"},
      {"CONTRIBUTING.md", "setup or onboarding instructions"},
      {"docs/Setup.adoc", "setup or onboarding instructions"},
      {"x/RunBook.TXT", "setup or onboarding instructions"},
      {"docs/guide.rst", "project documentation"},
      {"pkg/README.txt", "component README"},
      {"pkg/readme-extra.mdx", "component README"},
      {"sub/readme.md", "component README"},
  };
  EXPECT_EQ(scan.docs, expected);
}

TEST(ProjectScan, LanguagesTableThenManifestKinds) {
  TempDir dir("scan-lang");
  // With a.TSX there are eight TypeScript files, three more than the five samples that are kept.
  for (int i = 0; i < 7; ++i) put(dir.path() / "src" / ("m" + std::to_string(i) + ".ts"));
  put(dir.path() / "src" / "a.TSX");
  put(dir.path() / "lib" / "x.h");
  put(dir.path() / "Program.cs");
  put(dir.path() / "App.csproj");
  put(dir.path() / "package.json", "{}");
  const ProjectScan scan = scan_project(dir.path().string());
  std::vector<std::string> names;
  for (const auto& l : scan.languages) names.push_back(l.name);
  // Source files and manifests give separate entries: Program.cs brings "C#" and App.csproj brings
  // "C#/.NET". The names are in byte order, where "#" comes before "/", so both stand ahead of
  // "C/C++".
  EXPECT_EQ(names, (std::vector<std::string>{"C#", "C#/.NET", "C/C++", "JavaScript/TypeScript", "TypeScript"}));
  EXPECT_EQ(scan.languages[4].sample_files,
            (std::vector<std::string>{"src/a.TSX", "src/m0.ts", "src/m1.ts", "src/m2.ts", "src/m3.ts"}));
}

TEST(ProjectScan, NotableFoldersInTableOrder) {
  TempDir dir("scan-folders");
  // The folders stay empty, so being there is enough. "Src" is not taken for "src", and core/src
  // brings in only core.
  for (const char* f : {"scripts", "tests", "src", ".github/workflows", "docs", "Src", "core/src"}) {
    stdfs::create_directories(dir.path() / f);
  }
  const ProjectScan scan = scan_project(dir.path().string());
  std::vector<std::string> paths;
  for (const auto& f : scan.folders) paths.push_back(f.path);
  // This is neither alphabetical nor the order of creation; it is a fixed order, so a changed
  // order in the scan shows up here.
  EXPECT_EQ(paths, (std::vector<std::string>{"src", "core", "tests", "docs", "scripts", ".github/workflows"}));
  EXPECT_EQ(scan.folders.back().role, "GitHub Actions workflows");
}

TEST(ProjectScan, LargeAndNonUtf8FilesAreNotRead) {
  TempDir dir("scan-big");
  std::string big = "$ make build\n";
  // Padding with newlines up to 307,200 bytes leaves the command on the first line intact, so only
  // the size keeps it from being found.
  big.resize(300 * 1024, '\n');
  put(dir.path() / "README.md", big);
  // A single byte that is not UTF-8 refuses the whole file, including the valid line before it.
  put(dir.path() / "docs" / "setup.md", "$ make test\n\xff\n");
  std::string exact = "$ make check\n";
  // Exactly at the limit, so this file is still read: the limit is the largest accepted size.
  exact.resize(kMaxReadBytes, '\n');
  put(dir.path() / "docs" / "install.md", exact);
  const ProjectScan scan = scan_project(dir.path().string());
  EXPECT_EQ(command_texts(scan), (std::vector<std::string>{"make check"}));
  // All three stay listed as documents, since the list goes by name and not by content.
  EXPECT_EQ(scan.docs.size(), 3u);
  EXPECT_FALSE(read_small_text_file((dir.path() / "README.md").string()).has_value());
  // A folder and a missing path give an empty optional just like a file that is too large; the
  // caller cannot tell these cases apart.
  EXPECT_FALSE(read_small_text_file((dir.path() / "docs").string()).has_value());
  EXPECT_FALSE(read_small_text_file((dir.path() / "missing").string()).has_value());
}

TEST(ProjectScan, NonUtf8NamesBecomeReplacementCharacters) {
  TempDir dir("scan-names8");
  put(dir.path() / "src" / "a\xff.rs");
  put(dir.path() / "b\xfe" / "README.md");
  const ProjectWalk walk = walk_project(dir.path().string());
  // The bytes EF BF BD are U+FFFD in UTF-8. A path changed this way can be printed or put into
  // JSON, but it no longer names the file on disk.
  EXPECT_EQ(walk.files, (std::vector<std::string>{"b\xef\xbf\xbd/README.md", "src/a\xef\xbf\xbd.rs"}));
  const ProjectScan scan = scan_project(dir.path().string());
  EXPECT_EQ(scan.docs, (std::vector<LabeledPath>{{"b\xef\xbf\xbd/README.md", "component README"}}));
}

TEST(ProjectScan, LinksAreNeverFollowed) {
  TempDir dir("scan-links");
  put(dir.path() / "real" / "main.rs");
  // This link leads back to the root from inside the tree, so a walk that followed it would go
  // round in a circle.
  stdfs::create_directory_symlink(dir.path(), dir.path() / "real" / "loop");
  stdfs::create_directory_symlink(dir.path() / "real", dir.path() / "src");
  stdfs::create_symlink(dir.path() / "real" / "main.rs", dir.path() / "link.rs");
  const ProjectWalk walk = walk_project(dir.path().string());
  EXPECT_EQ(walk.files, (std::vector<std::string>{"real/main.rs"}));
  // The existence check of a notable folder does follow it.
  const ProjectScan scan = scan_project(dir.path().string());
  // "real" is not a notable name, and "src" exists only as a link to it, so this one entry comes
  // from the check on disk and not from the walk.
  ASSERT_EQ(scan.folders.size(), 1u);
  EXPECT_EQ(scan.folders[0].path, "src");
}

TEST(ProjectScan, UnreadableFolderContributesNothing) {
  // Permission bits do not hold back the superuser, so the closed folder would be readable without
  // this.
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir("scan-closed");
  put(dir.path() / "open" / "a.rs");
  put(dir.path() / "closed" / "b.rs");
  stdfs::create_directories(dir.path() / "src");
  ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
  const ProjectWalk walk = walk_project(dir.path().string());
  // An EXPECT and not an ASSERT, because a failed ASSERT would leave the test before the folder's
  // mode is restored below, and the temporary tree could then not be cleared.
  EXPECT_EQ(walk.files, (std::vector<std::string>{"open/a.rs"}));
  ::chmod((dir.path() / "closed").c_str(), 0700);
}

TEST(ProjectScan, UnlistableWorkspaceHasItsNameAndExistingFolders) {
  RUN_AS_UNPRIVILEGED_USER();
  TempDir dir("scan-nolist");
  const stdfs::path root = dir.path() / "proj";
  put(root / "src" / "main.rs");
  put(root / "Cargo.toml", "[package]\nname = \"p\"\n");
  stdfs::create_directories(root / "docs");
  ASSERT_EQ(::chmod(root.c_str(), 0100), 0);  // can be passed through, not listed
  // The scan has to run between the two chmod calls. The mode is restored before any check, so a
  // failed one leaves a folder that can be removed.
  const ProjectScan scan = scan_project(root.string());
  ::chmod(root.c_str(), 0700);
  EXPECT_EQ(scan.name, "proj");
  std::vector<std::string> paths;
  for (const auto& f : scan.folders) paths.push_back(f.path);
  // Looking up a known path needs only the right to pass through, so src and docs are found.
  EXPECT_EQ(paths, (std::vector<std::string>{"src", "docs"}));
  EXPECT_TRUE(scan.languages.empty());
  // Cargo.toml is there, but manifests are found by listing, which is refused, so neither it nor
  // its commands appear.
  EXPECT_TRUE(scan.manifests.empty());
  EXPECT_TRUE(scan.commands.empty());
}

TEST(ProjectScan, MissingWorkspace) {
  const ProjectScan scan = scan_project("/nonexistent-folder-of-the-scan/x");
  // The name is worked out from the path alone, so a folder that does not exist still gives a scan
  // with a name and empty lists, not an error.
  EXPECT_EQ(scan.name, "x");
  EXPECT_TRUE(scan.folders.empty());
  EXPECT_TRUE(scan.commands.empty());
}

// Every path below `root` with its kind, size and modification time.
std::vector<std::string> tree_state(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    // lstat describes a link itself and not its target. Access times are left out on purpose,
    // because reading a file may change them.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out.push_back(e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  // The iterator gives no fixed order, so two listings of an unchanged tree are comparable only
  // after sorting.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ProjectScan, TheScanOnlyReads) {
  TempDir dir("scan-reads");
  // The tree holds several kinds of file that the scan opens, so that more than one reader runs
  // between the two snapshots.
  put(dir.path() / "Cargo.toml", "[package]\nname = \"app\"\n");
  put(dir.path() / "web" / "package.json", R"({"scripts":{"dev":"vite"}})");
  put(dir.path() / "README.md", "$ npm install\n");
  put(dir.path() / "Makefile", "test:\n");
  put(dir.path() / ".env", "A=1\n");
  put(dir.path() / "src" / "main.rs");
  const auto before = tree_state(dir.path());
  const ProjectScan scan = scan_project(dir.path().string());
  // Makes sure the scan did find something; one that stopped early would leave the tree unchanged
  // too.
  EXPECT_FALSE(scan.commands.empty());
  // A file that was added or removed changes the number of entries, and one that was rewritten
  // shows a new modification time even at the same size.
  EXPECT_EQ(tree_state(dir.path()), before);
}

TEST(ProjectScan, JsonFormKeepsTheFieldOrder) {
  TempDir dir("scan-json");
  put(dir.path() / "Makefile", "test:\n");
  put(dir.path() / "pom.xml");
  const auto json = scan_to_json(scan_project(dir.path().string()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // nlohmann's plain json type would sort the keys and put "commands" first, so this list holds
  // only while the result is an order-keeping type.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "languages", "folders", "manifests", "docs", "setup_files",
                                            "commands"}));
  // A manifest without a name has the field with the value null; it is not left out. "Makefile"
  // comes before "pom.xml" in byte order, which makes it the first entry.
  EXPECT_EQ(json["manifests"][0].dump(), R"({"kind":"Make","path":"Makefile","name":null})");
  // Maven's build command comes ahead of both test commands because the list goes by category
  // before anything else.
  EXPECT_EQ(json["commands"][0].dump(), R"({"command":"mvn package","source":"pom.xml","category":"Build"})");
}

}  // namespace
}  // namespace vessarin::project_scan
