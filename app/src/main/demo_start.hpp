// Screenshot mode's fixtures put into a built App (App::create's last step):
// the demo project brain opened as the project, the sample conversation in
// the shown chat, the side-bar tab, the skills tab's fields and the centre
// view or dialog the environment asked for. In memory only, but for the demo
// brain's own folder.
#pragma once

#include <filesystem>

#include "demo_mode/demo_request.hpp"
#include "settings/settings.hpp"

namespace vessarin::app {

class App;

// The recent projects a picture shows go into the App's projects section;
// `tmp` is the system's temporary folder (none: the brain demo is skipped).
void apply_demo_fixtures(App& app, const demo_mode::DemoRequest& request,
                         const std::optional<std::filesystem::path>& tmp);

}  // namespace vessarin::app
