// The Explorer as a window feature: side-bar view 0 over the active
// project's file tree, decorated from source control's status. A clicked
// file goes the way every open goes (cmd::OpenFile: documents to the
// system's application, never an executable, the rest to the editor), and a
// failed open's text is the notice under the tree's header. The tree itself
// is the project's record's (a warm project keeps its open folders), so the
// feature reaches it through the window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "file_tree/file_tree.hpp"
#include "scm/status_snapshot.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::source_control {
class SourceControl;
}

namespace vessarin::app::file_tree {

// What the Explorer reads of the window: the active project's tree and the
// notice a failed open left (the tree's header clears it).
class ExplorerWindow {
 public:
  virtual ~ExplorerWindow() = default;
  virtual FileTree& file_tree() = 0;
  virtual const FileTree& file_tree() const = 0;
  virtual std::optional<std::string>& open_notice() = 0;
};

class ExplorerFeature final : public Feature, private RetainedStateSource {
 public:
  // The rows' marks come from source control's latest status (none before
  // the first), read as the tree is drawn.
  ExplorerFeature(CommandList& commands, std::shared_ptr<ExplorerWindow> window,
                  const source_control::SourceControl& source_control);
  std::string_view name() const override { return "explorer"; }
  void install(FeatureSetup& setup) override;

 private:
  // The performance panel's row, read from the project active when it asks.
  void retained_state_rows(RetainedStateRows& rows) const override;

  CommandList& commands_;
  std::shared_ptr<ExplorerWindow> window_;
  const source_control::SourceControl& source_control_;
};

}  // namespace vessarin::app::file_tree
