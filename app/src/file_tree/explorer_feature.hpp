// The Explorer as a window feature: side-bar view 0 over the active
// project's file tree, decorated from source control's status. A clicked or
// newly made file goes the way every open goes (cmd::OpenFile: documents to
// the system's application, never an executable, the rest to the editor), and
// a failed open's text is the notice under the tree's header. The rows' menu
// asks for a markdown preview (cmd::PreviewMarkdown), the system opener, and
// a reveal in the file manager, run as a blocking-pool job whose answer the
// feature's step takes (a failure into the notice, a success clears it). The tree itself
// is the project's record's (a warm project keeps its open folders), so the
// feature reaches it through the window.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_tree/file_tree.hpp"
#include "file_tree/actions.hpp"
#include "scm/status_snapshot.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::source_control {
class SourceControl;
}

namespace vessarin::app::file_tree {

// What the Explorer reads of the window: the active project's tree, the
// notice a failed open or reveal left (a later success clears it), and the
// system opener with its refusal of programs.
class ExplorerWindow {
 public:
  virtual ~ExplorerWindow() = default;
  virtual FileTree& file_tree() = 0;
  virtual const FileTree& file_tree() const = 0;
  virtual std::optional<std::string>& open_notice() = 0;
  // Hands a file to the system's default application: the error text.
  virtual std::optional<std::string> open_with_system(const stdfs::path& path) = 0;
  // Whether the opener refuses the file (a program would run).
  virtual bool refuses_opener(const stdfs::path& path) const = 0;
};

class ExplorerFeature final : public Feature, private RetainedStateSource {
 public:
  // The rows' marks come from source control's latest status (none before
  // the first), read as the tree is drawn.
  // `reveal` runs the file manager's processes (the system's by default).
  ExplorerFeature(ui::Context ctx, CommandList& commands, std::shared_ptr<ExplorerWindow> window,
                  const source_control::SourceControl& source_control, RevealRunner reveal = system_reveal_runner());
  ~ExplorerFeature() override;
  std::string_view name() const override { return "explorer"; }
  void install(FeatureSetup& setup) override;
  // Takes the reveals' answers.
  void logic(ui::Context& ctx) override;
  // Waits for the reveals still running.
  void stop() override;

 private:
  // The performance panel's row, read from the project active when it asks.
  void retained_state_rows(RetainedStateRows& rows) const override;
  void carry_out(const FileTreeRequests& requests);
  void start_reveal(const stdfs::path& path);

  ui::Context ctx_;
  CommandList& commands_;
  std::shared_ptr<ExplorerWindow> window_;
  const source_control::SourceControl& source_control_;
  RevealRunner reveal_;
  // Each reveal's answer: its error text, or none when it worked.
  std::shared_ptr<Channel<std::optional<std::string>>> revealed_ =
      std::make_shared<Channel<std::optional<std::string>>>();
  std::vector<std::future<void>> reveals_;
};

}  // namespace vessarin::app::file_tree
