#include "tools/builtin_tools.hpp"

#include "catalogue/load_tools.hpp"
#include "app_control/app_control.hpp"
#include "tools/bash/shell_tools.hpp"
#include "desktop/register_desktop_tools.hpp"
#include "files/file_tools.hpp"
#include "intel/intel_tools.hpp"
#include "search/search_tools.hpp"
#include "tools/web/web_tools.hpp"

namespace vessarin::tools {

void register_builtin_tools(ToolRegistry& registry) {
  vessarin::files::register_file_tools(registry);
  vessarin::intel::register_intel_tools(registry);
  vessarin::search::register_search_tools(registry);
  register_shell_tools(registry);
  web::register_web_tools(registry);
  vessarin::app_control::register_app_control_tools(registry);
  vessarin::catalogue::register_catalogue_tools(registry);
  vessarin::desktop::register_desktop_tools(registry);
}

}  // namespace vessarin::tools
