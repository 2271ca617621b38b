/*
 * Wraps a program name in a callable that starts it detached with the sign-in URL and hands a
 * failed start back as the opener's Status.
 */
#include "credentials/browser_opener.hpp"

#include "platform/process.hpp"

namespace vessarin::credentials {

BrowserOpener program_browser_opener(std::string program) {
  return [program = std::move(program)](const std::string& url) -> Status {
    auto started = platform::spawn_detached({program, url});
    if (!started) return std::move(started).error();
    return {};
  };
}

BrowserOpener default_browser_opener() { return program_browser_opener(std::string(kDefaultBrowserProgram)); }

}  // namespace vessarin::credentials
