// `vessarin-agent maintain`: one background maintenance pass over a project's
// brain, or the undo of one of its jobs, on the engine's services.
//
//   vessarin-agent maintain --workspace DIR              one pass
//   vessarin-agent maintain --workspace DIR --undo ID    undo job ID
//
// A pass prints its result as one line {"type":"Maintenance",...}; an undo
// prints {"type":"MaintenanceUndo","job":ID,"ok":...} with "summary" or
// "error". Exit status 0, 1 when the pass or undo failed, 2 for a bad command
// line.
#pragma once

namespace vessarin::driver {

inline constexpr const char* kMaintainUsage = "usage: vessarin-agent maintain --workspace DIR [--undo JOB_ID]\n";

// argv[1] is "maintain". Returns the exit status.
int maintain_main(int argc, char** argv);

}  // namespace vessarin::driver
