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
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[2], "--multiple");
  EXPECT_EQ(argv[4], "--filename=/srv/");
  FileChoiceRequest one;
  one.proposed_name = "ignored.zip";
  EXPECT_EQ(zenity_file_selection_argv(one), (std::vector<std::string>{"zenity", "--file-selection"}));
}

TEST(FileChooser, AnswersAreReadBackPerMode) {
  EXPECT_TRUE(parse_zenity_answer("", ChooseMode::OpenFile).empty());
  EXPECT_TRUE(parse_zenity_answer("\n", ChooseMode::SaveFile).empty());
  EXPECT_EQ(parse_zenity_answer("/a b/c.zip\n", ChooseMode::OpenFile), std::vector<stdfs::path>{"/a b/c.zip"});
  EXPECT_EQ(parse_zenity_answer("/a\x1f/b\x1f\n", ChooseMode::OpenFiles), (std::vector<stdfs::path>{"/a", "/b"}));
}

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
  ASSERT_TRUE(gate->try_enter());
  FileChoiceRequest request;
  request.title = "/chosen";
  EXPECT_FALSE(job.start(std::make_shared<Answering>(), request, 7, ctx));
  EXPECT_FALSE(job.pending());
  gate->leave();
  ASSERT_TRUE(job.start(std::make_shared<Answering>(), request, 7, ctx));
  std::optional<FileChoiceAnswer> answer;
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return (answer = job.take()).has_value(); }));
  EXPECT_EQ(answer->tag, 7u);
  EXPECT_EQ(answer->paths, std::vector<stdfs::path>{"/chosen"});
  EXPECT_FALSE(job.pending());
  EXPECT_FALSE(job.start(nullptr, request, 1, ctx));
}

}  // namespace
}  // namespace vessarin::widgets
