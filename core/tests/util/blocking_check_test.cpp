// The blocking check reads its mode once per process, so each case runs in a
// child: this program again, with only the disabled child test selected and
// the case, the place and the mode in its environment.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "git/base/git_runner.hpp"
#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "util/blocking_check.hpp"
#include "util/blocking_pool.hpp"
#include "util/file_lock.hpp"
#include "util/folder_listing.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin {
namespace {

namespace stdfs = std::filesystem;

// reports() counts this text, so it must match the program's own wording byte for byte. After a
// change there the one-report checks would fail, while the zero-report checks would pass and prove
// nothing.
constexpr std::string_view kHeader = "[vessarin] blocking work on the window's thread: ";

std::string env_or(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The blocking calls, each done the way the window's code would do it.
void act(const std::string& name, const stdfs::path& dir, const std::string& url) {
  if (name == "read") {
    (void)fs::read_file(dir / "a.txt");
  } else if (name == "list") {
    (void)fs::list_folder(dir);
  } else if (name == "write") {
    (void)fs::write_file_atomic(dir / "b.txt", "x");
  } else if (name == "process") {
    platform::ProcessSpec spec;
    spec.argv = {"true"};
    (void)platform::run_process(spec);
  } else if (name == "git") {
    (void)git::run_git(dir, {"--version"});
  } else if (name == "lock") {
    // The child holds it on another descriptor: this one waits out its limit.
    (void)FileLock::acquire_within(dir / "held.lock", std::chrono::milliseconds(20));
  } else if (name == "sleep") {
    system_clock().sleep_ms(1);
  } else if (name == "fetch") {
    auto client = platform::HttpClient::create();
    if (client) {
      platform::HttpRequest request;
      request.url = url + "/ping";
      (void)client.value()->fetch(request);
    }
  }
}

// The child: does its case twice, where it was told to.
TEST(BlockingCheckChild, DISABLED_Run) {
  const std::string name = env_or("BLOCKING_CASE");
  const std::string where = env_or("BLOCKING_WHERE");
  const stdfs::path dir = env_or("BLOCKING_DIR");
  const std::string url = env_or("BLOCKING_URL");
  ASSERT_FALSE(name.empty());
  std::optional<Result<FileLock>> held;
  // Taken before any FrameThreadScope exists, so this acquire is not itself work inside a frame.
  // held lives to the end of the test, so both calls of act() find the file locked.
  if (name == "lock") held.emplace(FileLock::acquire(dir / "held.lock"));
  // Both calls reach the blocking work from the same function, act(), and the parent expects a
  // single report: the second call must stay silent.
  const auto twice = [&] {
    act(name, dir, url);
    act(name, dir, url);
  };
  if (where == "frame") {
    FrameThreadScope frame;
    twice();
  } else if (where == "unmarked") {
    twice();
  } else if (where == "pool") {
    FrameThreadScope frame;
    // The mark is on this thread, while twice runs on a pool thread. get() waits for it, which
    // also keeps the locals that twice holds by reference alive until it is done.
    BlockingPool::global().submit(twice).get();
  } else if (where == "allowed") {
    FrameThreadScope frame;
    // Opened after the frame scope and destroyed before it, so the frame mark is in force
    // throughout and only the allowance keeps the calls quiet.
    AllowBlocking allow(BlockingReason::ProgramOutput);
    twice();
  }
}

// How a child ended: code after a normal exit, signal when one killed it. If the run itself
// failed, all fields stay empty, and an empty optional equals neither 0 nor SIGABRT, so the
// callers' checks of code or signal fail too.
struct ChildEnd {
  std::string err;
  std::optional<int> code;
  std::optional<int> signal;
};

class BlockingCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::path(::testing::TempDir()) /
           ("blocking-check-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    ASSERT_TRUE(fs::write_file_atomic(dir_ / "a.txt", "hello").ok());
    server_.add(testing::json_response(200, "{}"));
    server_.add(testing::json_response(200, "{}"));
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  ChildEnd run(const std::string& name, const std::string& where, const std::string& mode,
               const std::string& pending = {}) {
    platform::ProcessSpec spec;
    // gtest leaves out a DISABLED_ test unless told otherwise, and the run would still exit with
    // 0. Without that flag the quiet cases would pass though nothing had run.
    spec.argv = {stdfs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=BlockingCheckChild.DISABLED_Run"};
    // A list inherited from the surrounding environment could turn a failure into a pending one;
    // the variable is set again below only when the caller passes a list.
    spec.env.remove = {"VESSARIN_BLOCKING_PENDING"};
    spec.env.set = {{"VESSARIN_BLOCKING_CHECK", mode},
                    {"BLOCKING_CASE", name},
                    {"BLOCKING_WHERE", where},
                    {"BLOCKING_DIR", dir_.string()},
                    {"BLOCKING_URL", server_.base_url()}};
    if (!pending.empty()) {
      EXPECT_TRUE(fs::write_file_atomic(dir_ / "pending.txt", pending).ok());
      spec.env.set["VESSARIN_BLOCKING_PENDING"] = (dir_ / "pending.txt").string();
    }
    spec.timeout = std::chrono::seconds(60);
    auto out = platform::run_process(spec);
    EXPECT_TRUE(out.ok());
    if (!out) return {};
    return ChildEnd{out->stderr_text, out->exit_code, out->signal};
  }

  static std::size_t reports(const std::string& err) {
    std::size_t n = 0;
    for (std::size_t at = err.find(kHeader); at != std::string::npos; at = err.find(kHeader, at + 1)) ++n;
    return n;
  }

  stdfs::path dir_;
  testing::ScriptServer server_;
};

struct Blocking {
  const char* name;
  // Joined to kHeader for the search, so it must be the beginning of the report. The fetch entry
  // stops at the colon because the port comes from the test server.
  const char* what;  // the report's first words
};

constexpr Blocking kCases[] = {
    {"read", "read file"}, {"list", "list folder"}, {"write", "write file"}, {"process", "run process true"},
    {"git", "git --version"}, {"lock", "lock file"}, {"sleep", "sleep 1 ms"},
    {"fetch", "http request http://127.0.0.1:"},
};

TEST_F(BlockingCheckTest, EachBlockingCallInAFrameIsReportedOnceWithItsCallSiteAndNowhereElse) {
  for (const Blocking& c : kCases) {
    SCOPED_TRACE(c.name);
    const ChildEnd in_frame = run(c.name, "frame", "report");
    EXPECT_EQ(in_frame.code, 0) << in_frame.err;
    EXPECT_EQ(reports(in_frame.err), 1u) << in_frame.err;
    EXPECT_NE(in_frame.err.find(std::string(kHeader) + c.what), std::string::npos) << in_frame.err;
    EXPECT_NE(in_frame.err.find("call site: vessarin::{anonymous}::act"), std::string::npos)
        << in_frame.err;

    for (const char* where : {"unmarked", "pool", "allowed"}) {
      SCOPED_TRACE(where);
      // The fail mode is the sharper one for places that should be quiet: an unwanted report would
      // also abort the child, so the exit code shows it as well as the count.
      const ChildEnd quiet = run(c.name, where, "fail");
      EXPECT_EQ(quiet.code, 0) << quiet.err;
      EXPECT_EQ(reports(quiet.err), 0u) << quiet.err;
    }
  }
}

TEST_F(BlockingCheckTest, FailAbortsAfterTheReportUnlessTheCallSiteIsPending) {
  const ChildEnd failed = run("read", "frame", "fail");
  // The abort comes during the first of the two calls, so the child ends by signal and the second
  // call is never made.
  EXPECT_EQ(failed.signal, SIGABRT) << failed.err;
  EXPECT_EQ(reports(failed.err), 1u) << failed.err;
  EXPECT_NE(failed.err.find("aborting"), std::string::npos) << failed.err;

  const ChildEnd pending = run("read", "frame", "fail", "# waiting to move\nvessarin::{anonymous}::act\n");
  EXPECT_EQ(pending.code, 0) << pending.err;
  EXPECT_EQ(reports(pending.err), 1u) << pending.err;
  EXPECT_NE(pending.err.find("(pending)"), std::string::npos) << pending.err;

  // An empty mode switches the check off, even in a frame and without a pending list.
  const ChildEnd off = run("read", "frame", "");
  EXPECT_EQ(off.code, 0) << off.err;
  EXPECT_EQ(reports(off.err), 0u) << off.err;
}

TEST_F(BlockingCheckTest, TheReportNamesNoPathOrQueryOfAUrl) {
  const ChildEnd in_frame = run("fetch", "frame", "report");
  EXPECT_EQ(reports(in_frame.err), 1u) << in_frame.err;
  EXPECT_EQ(in_frame.err.find("/ping"), std::string::npos) << in_frame.err;
}

}  // namespace
}  // namespace vessarin
