/*
 * Keeps the file list in step with the shown folder: the panel's side resets the list and posts a
 * job, and the job sends its result back through a channel. The job works on its own copies and
 * never touches the list itself.
 */
#include "agent_panel/parts/workspace_files.hpp"
#include "agent_panel/parts/panel_parts.hpp"

#include <thread>
#include <utility>

#include "perf/job_gate.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::agent_panel {

namespace {

void run_file_list_job(const std::filesystem::path& folder, const std::shared_ptr<perf::JobGate>& gate,
                       const ChannelPtr<FileIndexResult>& results, const ui::Context& ctx) {
  while (!gate->try_enter(perf::elapsed_ms_since_start())) std::this_thread::sleep_for(kFileListGatePoll);
  std::vector<std::string> paths;
  {
    // The slot is held for the listing alone and given back before the result is sent.
    const perf::JobGateSlot slot(*gate);
    paths = workspace::list_workspace_files(folder);
  }
  // A panel that is gone never takes it; the drain drops an older folder's.
  results->send(FileIndexResult{folder, std::move(paths)});
  // Asked for after the send, so the frame it brings can already find the result in the channel.
  ctx.request_repaint("workspace file list");
}

}  // namespace

void restart_file_index(PanelServices& panel, WorkspaceFileList& file_list, const ui::Context& ctx,
                        const std::optional<std::filesystem::path>& workspace) {
  if (!workspace) {
    file_list.file_index_folder.reset();
    file_list.file_index.clear();
    file_list.file_index_loading = false;
    ++file_list.file_index_revision;
    return;
  }
  // This runs on every pass; without the early return each frame would empty the list and post
  // another job.
  if (file_list.file_index_folder && workspace::paths_equal(*file_list.file_index_folder, *workspace)) return;
  file_list.file_index_folder = *workspace;
  file_list.file_index.clear();
  file_list.file_index_loading = true;
  ++file_list.file_index_revision;
  if (!panel.jobs.file_index) panel.jobs.file_index = make_channel<FileIndexResult>();
  if (!file_list.background_gate) file_list.background_gate = std::make_shared<perf::JobGate>();
  // Everything is captured by value because the job outlives this call.
  BlockingPool::global().post([folder = *workspace, gate = file_list.background_gate, results = panel.jobs.file_index,
                               ctx] { run_file_list_job(folder, gate, results, ctx); });
}

}  // namespace vessarin::agent_panel
