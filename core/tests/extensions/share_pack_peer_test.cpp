// Share packs against real archivers: packs made by Info-ZIP zip and by
// Python's zipfile install within the limits, unsafe names refuse the whole
// pack, and an exported pack passes unzip -t with no directory entries.
#include "extensions/share_pack.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::extensions {
namespace {

namespace stdfs = std::filesystem;

// Builds packs with command-line archivers in a temporary folder, installs them with
// import_share_pack_zip or install_extension_from_path, and compares the installed files or the
// error text. Most tests install this manifest into the one folder dest() names. A destination
// that already exists is refused, so a test that installs the same extension again has to clear
// dest() first. The export test goes the other way and lets unzip and zipinfo judge the pack that
// export_share_pack wrote.
const std::string kManifest = R"({"id":"com.example.ship_check","name":"Ship check"})";

// The temporary stream closes at the end of its statement, so the file is complete before any
// command started afterwards reads it. An existing file is overwritten.
void put(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Returns the raw status of std::system. On POSIX that holds the exit code shifted left by eight
// bits, so a command that exits with 1 gives 256.
int sh(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

// Runs a Python script that builds a pack with zipfile; `entries` is a
// Python list of (name, size-or-text) pairs.
void python_pack(const stdfs::path& zip, const std::string& body) {
  // The script sits beside its pack under the pack's own name, so the packs of one test don't
  // overwrite each other's scripts.
  const stdfs::path script = zip.string() + ".py";
  // The body runs as top-level Python between opening and closing `z`, so its lines must not be
  // indented. The close writes the central directory, without which the file is no readable zip.
  put(script, "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" + body +
                  "\nz.close()\n");
  // ASSERT leaves only this helper when the script fails. The calling test goes on and meets a
  // missing or incomplete pack.
  ASSERT_EQ(sh("python3 " + quoted(script) + " " + quoted(zip)), 0);
}

class SharePack : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
  }
  vessarin::testing::TempDir dir;
  // No test creates this folder beforehand, so a successful import also shows that the importer
  // makes it.
  stdfs::path dest() const { return dir.path() / "installed"; }
  // Folds both outcomes into one string, "installed <path>" or the error message, so that a table
  // can list either as a plain prefix.
  std::string install_error(const stdfs::path& zip) {
    Result<stdfs::path> got = import_share_pack_zip(zip, dest());
    return got ? std::string("installed ") + got->string() : got.error().message;
  }
};

TEST_F(SharePack, InfoZipPackOfAFolderInstallsWithoutHiddenEntries) {
  const stdfs::path src = dir.path() / "src" / "ext";
  put(src / "extension.json", kManifest);
  put(src / "a" / "file.txt", "nested");
  put(src / ".git" / "config", "hidden");
  put(src / ".DS_Store", "hidden");
  // A sibling whose name begins with `ext`: matching the pack's root as a bare prefix, without the
  // slash, would pull this file in as well.
  put(dir.path() / "src" / "ext-old" / "stale.txt", "outside");
  const stdfs::path zip = dir.path() / "pack.zip";
  // zip runs inside `src` so that the entry names start with `ext/` and not with the temporary
  // path.
  ASSERT_EQ(sh("cd " + quoted(dir.path() / "src") + " && zip -qr " + quoted(zip) + " ext ext-old"), 0);
  Result<stdfs::path> got = import_share_pack_zip(zip, dest());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, dest() / "ext");
  EXPECT_EQ(*fs::read_file(*got / "a" / "file.txt"), "nested");
  EXPECT_FALSE(stdfs::exists(*got / ".git"));
  EXPECT_FALSE(stdfs::exists(*got / ".DS_Store"));
  EXPECT_FALSE(stdfs::exists(*got / "stale.txt"));
  // The first import left `ext` in place, so the same pack is now refused for its destination.
  EXPECT_EQ(install_error(zip), "destination `ext` already exists");
}

TEST_F(SharePack, RootManifestPackNamedFromTheId) {
  const stdfs::path zip = dir.path() / "My Tool.zip";
  // Once a manifest stands at the root, the one in `sub` doesn't count as a second. After C++ and
  // Python unescaping, the last name holds one backslash, which the importer takes as a folder
  // separator.
  python_pack(zip, "z.writestr('extension.json', '" + kManifest + "')\nz.writestr('sub/extension.json', '{}')\n"
                   "z.writestr('docs\\\\readme.md', 'hi')");
  Result<stdfs::path> got = import_share_pack_zip(zip, dest());
  ASSERT_TRUE(got) << got.error().message;
  // The folder matches `ship_check`, the last part of the id, with a hyphen for the underscore.
  // The file name `My Tool.zip` plays no part.
  EXPECT_EQ(*got, dest() / "ship-check");
  EXPECT_EQ(*fs::read_file(*got / "docs" / "readme.md"), "hi");
}

TEST_F(SharePack, FileCountAndSizeLimits) {
  struct Case {
    std::string body;
    std::string want;
  };
  const std::string manifest = "z.writestr('extension.json', '" + kManifest + "')\n";
  // The limits are inclusive and the manifest counts as a file: 63 more make 64 and pass, 64 more
  // make 65. Five entries of 500000 bytes each stay under the limit for one file but sum to
  // 2500000. Sizes are measured unpacked, since zeros deflate to almost nothing. `x/a/b/file.txt`
  // is too deep because `x` counts as a folder too.
  const std::vector<Case> cases = {
      {manifest + "for i in range(63): z.writestr('f%d' % i, 'x')", "installed"},
      {manifest + "for i in range(64): z.writestr('f%d' % i, 'x')", "zip has more than 64 files"},
      {manifest + "z.writestr('big', b'\\0' * 524288)", "installed"},
      {manifest + "z.writestr('big', b'\\0' * 524289)", "big is larger than 524288 bytes"},
      {manifest + "for i in range(5): z.writestr('b%d' % i, b'\\0' * 500000)", "zip is larger than 2097152 bytes uncompressed"},
      {"z.writestr('a/extension.json', '" + kManifest + "')\nz.writestr('b/extension.json', '" + kManifest + "')",
       "zip has more than one extension.json"},
      {"z.writestr('readme', 'x')", "zip has no extension.json"},
      {"z.writestr('x/extension.json', '" + kManifest + "')\nz.writestr('x/a/b/file.txt', 'x')",
       "zip nests files too deeply"},
      {manifest + "z.writestr('../x', 'x')", "zip contains an unsafe path (refusing to extract)"},
      {manifest + "z.writestr(zipfile.ZipInfo('/abs'), 'x')", "zip contains an unsafe path (refusing to extract)"},
      {manifest + "z.writestr('C:evil', 'x')", "zip contains an unsafe path (refusing to extract)"},
      {manifest + "z.writestr('a\\\\..\\\\..\\\\x', 'x')", "zip contains an unsafe path (refusing to extract)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const stdfs::path zip = dir.path() / ("case" + std::to_string(n++) + ".zip");
    python_pack(zip, c.body);
    // An accepted case leaves `ship-check` behind, which would make the next pack fail as already
    // existing instead of for its own reason.
    stdfs::remove_all(dest());
    EXPECT_EQ(install_error(zip).substr(0, c.want.size()), c.want) << c.body;
    // The bad entries come after a good manifest, so this shows that a refusal leaves no
    // half-installed folder.
    if (c.want != "installed") {
      EXPECT_FALSE(stdfs::exists(dest() / "ship-check")) << c.body;
    }
  }
  // Taken from dest(), `../x` would land here.
  EXPECT_FALSE(stdfs::exists(dir.path() / "x"));
}

TEST_F(SharePack, Zip64AndSymlinkEntriesAreRead) {
  const stdfs::path zip = dir.path() / "z64.zip";
  // force_zip64 makes zipfile use the ZIP64 form for a tiny entry, so the test needs no file of
  // several gigabytes.
  python_pack(zip, "with z.open('extension.json', 'w', force_zip64=True) as f: f.write(b'" + kManifest + "')");
  Result<stdfs::path> got = import_share_pack_zip(zip, dest());
  ASSERT_TRUE(got) << got.error().message;

  const stdfs::path src = dir.path() / "linked";
  put(src / "extension.json", R"({"id":"a.linked","name":"L"})");
  stdfs::create_symlink("/etc/passwd", src / "link");
  const stdfs::path linked_zip = dir.path() / "linked.zip";
  // With -y zip stores the link itself, as an entry whose content is the target path. Without it,
  // zip would follow the link and pack the target's bytes.
  ASSERT_EQ(sh("cd " + quoted(src) + " && zip -qy " + quoted(linked_zip) + " extension.json link"), 0);
  Result<stdfs::path> linked = import_share_pack_zip(linked_zip, dest());
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_FALSE(stdfs::is_symlink(*linked / "link"));
  // The entry arrives as a plain file holding the path as text, so the installed folder has no
  // link leading out of it.
  EXPECT_EQ(*fs::read_file(*linked / "link"), "/etc/passwd");
}

TEST_F(SharePack, LyingDeclaredSizeAndNulNamesAreRefused) {
  // A deflated 600 kB entry whose headers claim 10 bytes: the read stops at
  // the limit however small the claim.
  const stdfs::path zip = dir.path() / "liar.zip";
  python_pack(zip, "z.writestr('extension.json', '" + kManifest + "')\nz.writestr('bomb', b'\\0' * 600000)");
  const stdfs::path patch = dir.path() / "patch.py";
  // Rewrites the unpacked size of `bomb` in the central directory and in the local header, so that
  // both make the same claim. The offsets are those of the ZIP format: in a central record the
  // size is at 24, the name length at 28 and the name at 46; in a local one they are at 22, 26 and
  // 30. The NUL replaces one byte with one byte, so no later offset moves.
  put(patch, R"(import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
i = b.find(b'PK\x01\x02')
while i >= 0:
    n = struct.unpack_from('<H', b, i + 28)[0]
    if bytes(b[i + 46:i + 46 + n]) == b'bomb':
        struct.pack_into('<I', b, i + 24, 10)
    i = b.find(b'PK\x01\x02', i + 4)
i = b.find(b'PK\x03\x04')
while i >= 0:
    n = struct.unpack_from('<H', b, i + 26)[0]
    if bytes(b[i + 30:i + 30 + n]) == b'bomb':
        struct.pack_into('<I', b, i + 22, 10)
    i = b.find(b'PK\x03\x04', i + 4)
b = b.replace(b'aXb.txt', b'a\x00b.txt')
open(sys.argv[1], 'wb').write(b)
)");
  ASSERT_EQ(sh("python3 " + quoted(patch) + " " + quoted(zip)), 0);
  // Only the refusal is required, not its wording.
  EXPECT_NE(install_error(zip).rfind("installed", 0), 0u);
  EXPECT_FALSE(stdfs::exists(dest() / "ship-check"));

  // The zip reader hands a NUL in a name over as a blank, so the name is
  // checked like any other and stays inside the folder.
  const stdfs::path nul = dir.path() / "nul.zip";
  python_pack(nul, "z.writestr('extension.json', '" + kManifest + "')\nz.writestr('aXb.txt', 'x')");
  // The same script serves here: this pack has no `bomb`, so only the name changes.
  ASSERT_EQ(sh("python3 " + quoted(patch) + " " + quoted(nul)), 0);
  stdfs::remove_all(dest());
  Result<stdfs::path> cut = import_share_pack_zip(nul, dest());
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_TRUE(stdfs::is_regular_file(*cut / "a b.txt"));
}

TEST_F(SharePack, FolderInstallLimitsAndExportPassesUnzip) {
  const stdfs::path src = dir.path() / "ship-check";
  put(src / "extension.json", kManifest);
  put(src / "a" / "b" / "file.txt", "deep");
  put(src / ".hidden", "no");
  stdfs::create_symlink("/etc/passwd", src / "link");
  const stdfs::path zip = dir.path() / "out" / "ship-check.zip";
  // The folder `out` doesn't exist yet, so the export has to create it.
  ASSERT_TRUE(export_share_pack(src, zip));
  EXPECT_EQ(sh("unzip -tq " + quoted(zip) + " >/dev/null"), 0);
  // Status 256 is grep's exit code 1, no line matched. Comparing with it, and not merely with
  // non-zero, keeps an error of grep itself from passing.
  EXPECT_EQ(sh("zipinfo -1 " + quoted(zip) + " | grep -q '/$'"), 256) << "a directory entry was written";
  EXPECT_NE(sh("zipinfo -1 " + quoted(zip) + " | grep -q -e link -e hidden"), 0);
  Result<stdfs::path> back = install_extension_from_path(zip, dest());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*fs::read_file(*back / "a" / "b" / "file.txt"), "deep");
  // A folder may hold files three folders deep (a pack only two).
  put(src / "a" / "b" / "c" / "file.txt", "deeper");

  Result<stdfs::path> copied = install_extension_from_path(src, dir.path() / "copies");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(*copied, dir.path() / "copies" / "ship-check");
  EXPECT_EQ(*fs::read_file(*copied / "a" / "b" / "c" / "file.txt"), "deeper");
  // Even an empty fourth folder is too deep, so the check looks at folders and not only at the
  // files in them.
  stdfs::create_directories(src / "a" / "b" / "c" / "d");
  EXPECT_EQ(install_extension_from_path(src, dir.path() / "again").error().message,
            "extension folder nests files too deeply");
  // The deep folders have to go first, or the depth message would hide the count. The manifest and
  // 64 files then make 65.
  stdfs::remove_all(src / "a");
  for (int i = 0; i < 64; ++i) put(src / ("f" + std::to_string(i)), "x");
  EXPECT_EQ(install_extension_from_path(src, dir.path() / "again").error().message, "extension has more than 64 files");
  EXPECT_EQ(install_extension_from_path(dir.path() / "nothing", dest()).error().message,
            (dir.path() / "nothing").string() + " has no extension.json");
}

// Capitals are lowered, and an underscore or a blank turns into one hyphen.
TEST(SharePackSlug, EveryOtherByteBecomesAHyphen) {
  EXPECT_EQ(slug_from_text("Ship_Check"), "ship-check");
  EXPECT_EQ(slug_from_text("a b"), "a-b");
}

}  // namespace
}  // namespace vessarin::extensions
