// The tool entry's names for the one tool-argument reader (util/tool_args.hpp),
// which areas below the tools (the brain's call labels) read arguments with too.
#pragma once

#include "util/tool_args.hpp"

namespace vessarin::tools {

using tool_args::kFilePathKeys;
using tool_args::arg_member;
using tool_args::patch_argument;
using tool_args::arg_string;
using tool_args::arg_view;
using tool_args::trimmed_arg;
using tool_args::arg_text;
using tool_args::arg_string_any;
using tool_args::arg_file_path;
using tool_args::arg_i64;
using tool_args::arg_integer;
using tool_args::arg_array_len;
using tool_args::arg_array;
using tool_args::arg_bool;
using tool_args::arg_is_true;
using tool_args::arg_is_false;

}  // namespace vessarin::tools
