// vessarin-update apply as a real process over a temporary installed copy:
// it waits for a live process, verifies again, swaps the tree and starts
// the new program; anything unsafe leaves current as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "update/apply.hpp"
#include "update_rig.hpp"

namespace vessarin::update {
namespace {

namespace rig = testing::update_rig;
namespace stdfs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Each test gets its own temporary folder with a signing key and an installed copy at version
// 0.2.10. The updater runs as a separate process, so the tests see its work only through the exit
// code and the files it leaves.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = rig::make_key(dir_.path(), "release");
    rig::make_installed_copy(root(), "0.2.10");
    // This file exists only in the old tree, as share/new.txt does only in the new one, so a check
    // can tell which tree stands in current or previous.
    write_text(root() / "current" / "share" / "old.txt", "old tree");
  }
  stdfs::path root() const { return dir_.path() / "root"; }
  stdfs::path scratch() const { return dir_.path(); }

  // The smallest package that is accepted: a folder, the program and one data file. The two file
  // modes differ so that a test can see them carried over.
  std::vector<rig::ZipItem> good_items() const {
    return {{"bin/", "", 0755}, {"bin/vessarin", rig::stub_program(), 0755}, {"share/new.txt", "new tree", 0644}};
  }

  // Runs the built vessarin-update with the key in its environment.
  platform::ProcessResult run_updater(const stdfs::path& package, int wait_pid) {
    platform::ProcessSpec spec;
    spec.argv = {(testing::bin_dir() / "vessarin-update").string(), "apply", "--package", package.string(),
                 "--waitPid", std::to_string(wait_pid), "--root", root().string(), "--packageDir",
                 (root() / "packages").string()};
    // The key pair is made for each test, so the updater has to be told the public half; without
    // it the signature could not match.
    spec.env.set[std::string(kPublicKeyVariable)] = key_.public_base64;
    spec.timeout = std::chrono::milliseconds(90'000);
    auto result = platform::run_process(spec);
    // An ASSERT would not compile here, as it returns without a value. A failed start is therefore
    // noted and an empty result handed back, so the caller goes on with its own checks.
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : platform::ProcessResult{};
  }

  testing::TempDir dir_{"vessarin-apply"};
  rig::SigningKey key_;
};

TEST_F(ApplyTest, ASignedPackageReplacesTheTreeAfterTheProgramEndsAndStartsIt) {
  const stdfs::path zip = scratch() / "vessarin-0.2.11.zip";
  rig::write_zip(zip, good_items());
  const stdfs::path package = rig::store_package(root(), key_, zip, "0.2.11", scratch());
  // Started only after the package is ready, so its one second is not used up by zipping and
  // signing. The check below proves it was alive when the updater began.
  auto sleeper = platform::spawn_detached({"sleep", "1"});
  ASSERT_TRUE(sleeper);
  ASSERT_TRUE(platform::process_alive(*sleeper));

  const platform::ProcessResult result = run_updater(package, *sleeper);
  EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
  // The sleeper stands for the running program: once the updater has returned, it must be gone.
  EXPECT_FALSE(platform::process_alive(*sleeper)) << "the updater went on before the program ended";
  ASSERT_TRUE(testing::wait_for_file(root() / "ran"));
  // The file can exist before its text is written, so its content is waited for too.
  EXPECT_TRUE(testing::wait_until([&] { return read_text(root() / "ran") == "0.2.11\n"; })) << read_text(root() / "ran");
  EXPECT_EQ(read_text(root() / "current" / "VERSION"), "0.2.11\n");
  EXPECT_EQ(read_text(root() / "current" / "share" / "new.txt"), "new tree");
  EXPECT_EQ(read_text(root() / "previous" / "VERSION"), "0.2.10\n");
  EXPECT_EQ(read_text(root() / "previous" / "share" / "old.txt"), "old tree");
  struct stat st {};
  ASSERT_EQ(::stat((root() / "current" / "bin" / "vessarin").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must equal those in the
  // zip: 0755 for the program and 0644 for the data file.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((root() / "current" / "share" / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A finished update leaves no staging folder behind and writes no log; the log is expected only
  // after a failure.
  EXPECT_FALSE(stdfs::exists(root() / "staging-0.2.11"));
  EXPECT_FALSE(stdfs::exists(root() / "update.log"));

  // The next update replaces the older previous tree.
  const stdfs::path zip2 = scratch() / "vessarin-0.2.12.zip";
  rig::write_zip(zip2, good_items());
  const stdfs::path package2 = rig::store_package(root(), key_, zip2, "0.2.12", scratch());
  // No program needs to end this time, so 0 is passed as the process id.
  EXPECT_EQ(run_updater(package2, 0).exit_code, 0);
  EXPECT_EQ(read_text(root() / "current" / "VERSION"), "0.2.12\n");
  // Only one older tree is kept: 0.2.11 moves to previous, and 0.2.10, which was there, is gone.
  EXPECT_EQ(read_text(root() / "previous" / "VERSION"), "0.2.11\n");
}

TEST_F(ApplyTest, AnUnsafeOrAlteredPackageLeavesCurrentAsItWas) {
  struct Case {
    const char* what;
    std::vector<rig::ZipItem> items;
    bool alter;  // a byte of the stored package changed after signing
    std::string logged;
  };
  std::vector<rig::ZipItem> with_evil = good_items();
  with_evil.push_back({"../evil", "escaped", 0644});
  std::vector<rig::ZipItem> with_link = good_items();
  // The last field makes this entry a link, and its content is the path it points to.
  with_link.push_back({"bin/tool", "/bin/sh", 0777, true});
  std::vector<rig::ZipItem> with_backslash = good_items();
  with_backslash.push_back({"bin\\other", "x", 0644});
  std::vector<rig::ZipItem> with_absolute = good_items();
  with_absolute.push_back({"/tmp/abs", "x", 0644});
  // Each row has one thing wrong, so the logged reason must name exactly that. The rows with a bad
  // entry also hold all the good items, which shows that a single entry is enough to refuse the
  // package.
  const std::vector<Case> cases = {
      {"a .. entry", with_evil, false, "The update package holds an unsafe path: ../evil"},
      {"a link entry", with_link, false, "The update package holds a link: bin/tool"},
      {"a backslash", with_backslash, false, "The update package holds an unsafe path: bin\\other"},
      {"an absolute entry", with_absolute, false, "The update package holds an unsafe path: /tmp/abs"},
      {"no program", {{"share/new.txt", "new tree", 0644}}, false, "The update package has no bin/vessarin."},
      {"an altered byte", good_items(), true, std::string(kHashMismatchText)},
  };
  int n = 0;
  for (const Case& c : cases) {
    // All rows share one installed copy. Left in place, the files of the row before would satisfy
    // the waits and the log check below.
    stdfs::remove(root() / "ran");
    stdfs::remove(root() / "update.log");
    // The zip names run from 0.2.20 to 0.2.25, so rows do not collide, while the version passed on
    // stays 0.2.11 and the staging folder checked below stays the same.
    const stdfs::path zip = scratch() / ("vessarin-0.2." + std::to_string(20 + n++) + ".zip");
    rig::write_zip(zip, c.items);
    const stdfs::path package = rig::store_package(root(), key_, zip, "0.2.11", scratch());
    if (c.alter) {
      std::string bytes = read_text(package);
      // Flips one bit in the middle and keeps the size, so the package must be caught by its hash.
      bytes[bytes.size() / 2] ^= 1;
      write_text(package, bytes);
    }
    const platform::ProcessResult result = run_updater(package, 0);
    EXPECT_EQ(result.exit_code, 1) << c.what << ": " << result.stderr_text;
    EXPECT_EQ(read_text(root() / "current" / "VERSION"), "0.2.10\n") << c.what;
    EXPECT_EQ(read_text(root() / "current" / "share" / "old.txt"), "old tree") << c.what;
    EXPECT_FALSE(stdfs::exists(root() / "previous")) << c.what;
    EXPECT_FALSE(stdfs::exists(root() / "staging-0.2.11")) << c.what;
    // Unpacked into staging-0.2.11, the entry "../evil" would land one level up, which is exactly
    // this path.
    EXPECT_FALSE(stdfs::exists(root() / "evil")) << c.what;
    const std::string log = read_text(root() / "update.log");
    EXPECT_NE(log.find(package.filename().string() + " failed: " + c.logged + "\n"), std::string::npos)
        << c.what << ": " << log;
    // Set aside, so the next start does not hand it over again; the
    // installed program is started once more.
    EXPECT_FALSE(stdfs::exists(package)) << c.what;
    EXPECT_TRUE(stdfs::exists(package.string() + ".refused")) << c.what;
    ASSERT_TRUE(testing::wait_for_file(root() / "ran")) << c.what;
    // The version shows which program was started: 0.2.10 is the old one, still in current.
    EXPECT_TRUE(testing::wait_until([&] { return read_text(root() / "ran") == "0.2.10\n"; })) << c.what;
  }
}

TEST_F(ApplyTest, APackageOutsideThePackagesFolderIsNeitherUsedNorMoved) {
  const stdfs::path zip = scratch() / "vessarin-0.2.11.zip";
  rig::write_zip(zip, good_items());
  const stdfs::path package = rig::store_package(root(), key_, zip, "0.2.11", scratch());
  const stdfs::path elsewhere = scratch() / "elsewhere" / "vessarin-0.2.11.zip";
  stdfs::create_directories(elsewhere.parent_path());
  // The copy has the same bytes as the properly stored package, so only its place can be the
  // reason for the refusal.
  stdfs::copy_file(package, elsewhere);
  const platform::ProcessResult result = run_updater(elsewhere, 0);
  EXPECT_EQ(result.exit_code, 1);
  // A refused package in the packages folder is set aside under a new name; a file outside it must
  // keep its own.
  EXPECT_TRUE(stdfs::exists(elsewhere));
  EXPECT_EQ(read_text(root() / "current" / "VERSION"), "0.2.10\n");
}

TEST(UpdaterArgs, TheCommandLineIsReadStrictly) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // Flags may come in any order and "+7" reads as 7. A number that is not one, a missing flag, a
  // flag without its value, another command word or an unknown flag fails the whole line.
  const std::vector<Case> cases = {
      {{"apply", "--package", "p", "--waitPid", "12", "--root", "r", "--packageDir", "d"}, true},
      {{"apply", "--root", "r", "--packageDir", "d", "--waitPid", "+7", "--package", "p"}, true},
      {{"apply", "--package", "p", "--waitPid", "x", "--root", "r", "--packageDir", "d"}, false},
      {{"apply", "--package", "p", "--root", "r", "--packageDir", "d"}, false},
      {{"apply", "--package", "p", "--waitPid", "1", "--root", "r", "--packageDir"}, false},
      {{"install", "--package", "p", "--waitPid", "1", "--root", "r", "--packageDir", "d"}, false},
      {{"apply", "--package", "p", "--waitPid", "1", "--root", "r", "--packageDir", "d", "--force", "1"}, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_apply_args(c.args);
    EXPECT_EQ(static_cast<bool>(parsed), c.ok) << ::testing::PrintToString(c.args);
  }
  // Uses the second row by its index, so a row added above it would change which line is checked
  // here.
  auto parsed = parse_apply_args(cases[1].args);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->wait_pid, 7u);
  EXPECT_EQ(parsed->package, "p");
  EXPECT_EQ(parsed->root, "r");
  EXPECT_EQ(parsed->package_dir, "d");
}

}  // namespace
}  // namespace vessarin::update
