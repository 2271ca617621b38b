// The window's one file dialog: zenity's arguments for each mode, its
// answers read back (several files, line ends, cancel), and the job that
// runs a chooser off the frame behind the window's picker gate.
#include "widgets/file_chooser.hpp"

#include <gtest/gtest.h>

#include "support/wait.hpp"

namespace vessarin::widgets {
namespace {

TEST(FileChooser, ZenityArgumentsFollowTheMode) {
  FileChoiceRequest save;
  save.mode = ChooseMode::SaveFile;
  save.title = "Save extension zip";
  save.start = "/home/me/out";
  save.proposed_name = "pulse.zip";
  save.filters = {{"Vessarin extension", {"*.zip"}}};
  // The whole vector is compared, so the order counts too. The start folder and the proposed name
  // are joined into one --filename, and the patterns follow the filter's name after a bar.
  EXPECT_EQ(zenity_file_selection_argv(save),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Save extension zip", "--save",
                                      "--confirm-overwrite", "--filename=/home/me/out/pulse.zip",
                                      "--file-filter=Vessarin extension | *.zip"}));
  FileChoiceRequest folder;
  folder.mode = ChooseMode::Folder;
  EXPECT_EQ(zenity_file_selection_argv(folder),
            (std::vector<std::string>{"zenity", "--file-selection", "--directory"}));
  FileChoiceRequest many;
  many.mode = ChooseMode::OpenFiles;
  many.start = "/srv/";
  const std::vector<std::string> argv = zenity_file_selection_argv(many);
  // The five are the two fixed arguments, --multiple, one that is not checked here, and the start
  // folder with its trailing slash kept.
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[2], "--multiple");
  EXPECT_EQ(argv[4], "--filename=/srv/");
  FileChoiceRequest one;
  // A proposed name matters only when saving. With the mode left at its default it adds no
  // argument.
  one.proposed_name = "ignored.zip";
  EXPECT_EQ(zenity_file_selection_argv(one), (std::vector<std::string>{"zenity", "--file-selection"}));
}

TEST(FileChooser, AnswersAreReadBackPerMode) {
  // Empty output means that nothing was chosen. A lone line end has to read the same way and not
  // as one empty path.
  EXPECT_TRUE(parse_zenity_answer("", ChooseMode::OpenFile).empty());
  EXPECT_TRUE(parse_zenity_answer("\n", ChooseMode::SaveFile).empty());
  EXPECT_EQ(parse_zenity_answer("/a b/c.zip\n", ChooseMode::OpenFile), std::vector<stdfs::path>{"/a b/c.zip"});
  // Several files are split at the 0x1F separator, and the one at the end adds no empty path. In
  // the literal, the slash after \x1f also ends the hex escape, which would take in any hex digit
  // that followed it.
  EXPECT_EQ(parse_zenity_answer("/a\x1f/b\x1f\n", ChooseMode::OpenFiles), (std::vector<stdfs::path>{"/a", "/b"}));
}

// Answers with the request's title as the path, so a test can see that its own request reached the
// chooser.
class Answering final : public FileChooser {
 public:
  std::vector<stdfs::path> choose(const FileChoiceRequest& request, const CancelFlag&) override {
    return {stdfs::path(request.title)};
  }
};

TEST(FileChooser, TheJobAnswersOffTheFrameOneDialogAtATime) {
  auto gate = std::make_shared<app::PickerGate>();
  FileChoiceJob job(gate);
  ui::Context ctx;
  // The test takes the gate itself, as another open dialog would. The job then has to refuse and
  // must not be left pending.
  ASSERT_TRUE(gate->try_enter());
  FileChoiceRequest request;
  request.title = "/chosen";
  EXPECT_FALSE(job.start(std::make_shared<Answering>(), request, 7, ctx));
  EXPECT_FALSE(job.pending());
  gate->leave();
  ASSERT_TRUE(job.start(std::make_shared<Answering>(), request, 7, ctx));
  std::optional<FileChoiceAnswer> answer;
  // take() is empty until the chooser has answered, so the predicate stores each try and stops at
  // the first answer.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (answer = job.take()).has_value(); }));
  // The tag given to start() comes back with the answer, which lets a caller tell what it was
  // asked for.
  EXPECT_EQ(answer->tag, 7u);
  EXPECT_EQ(answer->paths, std::vector<stdfs::path>{"/chosen"});
  EXPECT_FALSE(job.pending());
  EXPECT_FALSE(job.start(nullptr, request, 1, ctx));
}

TEST(FileChooser, ZenitysEndIsAnAnswerACancelOrNoChooser) {
  // Builds a process that ran to its end, with an exit code or a signal. Failing to start is a
  // different case, an Error in place of a result.
  const auto ended = [](std::optional<int> code, std::optional<int> signal, std::string out = {}) {
    platform::ProcessResult r;
    r.exit_code = code;
    r.signal = signal;
    r.stdout_text = std::move(out);
    return Result<platform::ProcessResult>(std::move(r));
  };
  platform::ProcessResult closed;
  // The cancelled flag decides here: signal 15 came from our own stop, so this is an empty answer
  // and not a missing chooser.
  closed.cancelled = true;
  closed.signal = 15;
  platform::ProcessResult timed_out;
  // Exit code 1 alone would read as the user's cancel; the timed_out flag has to take precedence.
  timed_out.exit_code = 1;
  timed_out.timed_out = true;
  // Empty paths can mean two things, and `unavailable` tells them apart. Exit code 1 and signal 9
  // count as a cancel, while signal 11, exit code 255, a timeout and a failed start mean that no
  // chooser could be shown.
  const struct {
    const char* name;
    Result<platform::ProcessResult> run;
    std::vector<stdfs::path> paths;
    bool unavailable;
  } cases[] = {
      {"chosen", ended(0, std::nullopt, "/picked\n"), {"/picked"}, false},
      {"cancelled", ended(1, std::nullopt), {}, false},
      {"window closing", Result<platform::ProcessResult>(closed), {}, false},
      {"not started", Result<platform::ProcessResult>(Error(ErrorKind::NotFound, "no zenity")), {}, true},
      {"crashed", ended(std::nullopt, 11), {}, true},
      {"killed from outside", ended(std::nullopt, 9), {}, false},
      {"no display", ended(255, std::nullopt), {}, true},
      {"timed out", Result<platform::ProcessResult>(timed_out), {}, true},
  };
  for (const auto& c : cases) {
    const FileChoiceOutcome got = zenity_outcome(c.run, ChooseMode::Folder);
    EXPECT_EQ(got.paths, c.paths) << c.name;
    EXPECT_EQ(got.unavailable, c.unavailable) << c.name;
  }
}

// A chooser that cannot be shown.
class Unavailable final : public FileChooser {
 public:
  std::vector<stdfs::path> choose(const FileChoiceRequest&, const CancelFlag&) override { return {}; }
  // The second field is `unavailable`. An empty list from choose() carries no such mark, so this
  // class overrides the outcome as well, while Answering leaves it to the base class.
  FileChoiceOutcome choose_outcome(const FileChoiceRequest&, const CancelFlag&) override { return {{}, true}; }
};

TEST(FileChooser, TheJobSaysWhenNoChooserCouldBeShownAndStaysFree) {
  auto gate = std::make_shared<app::PickerGate>();
  FileChoiceJob job(gate);
  ui::Context ctx;
  FileChoiceRequest request;
  ASSERT_TRUE(job.start(std::make_shared<Unavailable>(), request, 3, ctx));
  std::optional<FileChoiceAnswer> answer;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (answer = job.take()).has_value(); }));
  EXPECT_TRUE(answer->unavailable);
  EXPECT_TRUE(answer->paths.empty());
  EXPECT_FALSE(job.pending());
  // Nothing stays busy: the next dialog may start at once.
  request.title = "/chosen";
  // Retried until it returns true, so the test also holds if the gate is left a moment after the
  // answer could be taken. The loop ends at the first success, so only one job starts.
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return job.start(std::make_shared<Answering>(), request, 4, ctx); }));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (answer = job.take()).has_value(); }));
  EXPECT_FALSE(answer->unavailable);
  EXPECT_EQ(answer->paths, std::vector<stdfs::path>{"/chosen"});
}

}  // namespace
}  // namespace vessarin::widgets
