// The call labels of the built-in tools, one function per label shape; the
// tool table names the one each tool uses. `name` is the canonical name.
#pragma once

#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::tools::labels {

std::string name_and_path(std::string_view name, const Json& args);           // "Read src/a.rs"
std::string read_external(std::string_view name, const Json& args);
std::string multi_edit(std::string_view name, const Json& args);
std::string restore(std::string_view name, const Json& args);
std::string name_and_pattern(std::string_view name, const Json& args);        // Glob, ExternalGlob
std::string grep(std::string_view name, const Json& args);
std::string code_search(std::string_view name, const Json& args);             // CodeSearch, Symbols
std::string name_and_item(std::string_view name, const Json& args);           // ReadSymbol, EditSymbol
std::string repo_map(std::string_view name, const Json& args);
std::string name_and_symbol(std::string_view name, const Json& args);         // Definition, References
std::string name_and_optional_symbol(std::string_view name, const Json& args);  // Callers, Callees
std::string name_and_optional_path(std::string_view name, const Json& args);  // Diagnostics, DocumentSymbols
std::string workspace_symbols(std::string_view name, const Json& args);
std::string change_impact(std::string_view name, const Json& args);
std::string bash(std::string_view name, const Json& args);
std::string bash_output(std::string_view name, const Json& args);
std::string bash_kill(std::string_view name, const Json& args);
std::string verify(std::string_view name, const Json& args);
std::string ci_watch(std::string_view name, const Json& args);
std::string github_pr_create(std::string_view name, const Json& args);
std::string github_pr_view(std::string_view name, const Json& args);
std::string github_pr_list(std::string_view name, const Json& args);
std::string web_fetch(std::string_view name, const Json& args);
std::string web_search(std::string_view name, const Json& args);
std::string ask_user(std::string_view name, const Json& args);
std::string handoff(std::string_view name, const Json& args);
std::string delegate(std::string_view name, const Json& args);
std::string computer_control(std::string_view name, const Json& args);
std::string screenshot(std::string_view name, const Json& args);
std::string open_project(std::string_view name, const Json& args);
std::string show_coach_mark(std::string_view name, const Json& args);
std::string start_guide(std::string_view name, const Json& args);
std::string start_tour(std::string_view name, const Json& args);
std::string dismiss_guide(std::string_view name, const Json& args);
std::string restart_app(std::string_view name, const Json& args);
std::string apply_patch(std::string_view name, const Json& args);

}  // namespace vessarin::tools::labels
