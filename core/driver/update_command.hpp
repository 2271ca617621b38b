// `vessarin-agent update`: the installed copy's self-update from the command
// line, with the build's feed and key (or their environment variables).
//
//   vessarin-agent update check
//   vessarin-agent update download
//
// `check` fetches and verifies the signed feed and prints one line
// {"type":"Update","op":"check","ok":true,"outcome":"feed_empty"|"no_update"|
// "available","installed":...,"version":...}; `download` checks the same way
// and, when a newer package is offered, stores it in the packages folder
// ("package": its path). A failure prints {"ok":false,"error":TEXT} with the
// operator's text and exits 1; a bad command line exits 2.
#pragma once

namespace vessarin::driver {

inline constexpr const char* kUpdateUsage =
    "usage: vessarin-agent update check\n"
    "       vessarin-agent update download\n";

// argv[1] is "update". Returns the exit status.
int update_main(int argc, char** argv);

}  // namespace vessarin::driver
