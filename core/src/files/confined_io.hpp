// The file tools' no-link file access: the platform's confined opens
// (platform/confined_io.hpp), named in this namespace for the tools.
#pragma once

#include "platform/confined_io.hpp"

namespace vessarin::files {

using platform::create_dirs_no_links;
using platform::create_file_exclusive_no_links;
using platform::exists_no_links;
using platform::is_regular_file_no_links;
using platform::read_bytes_no_links;
using platform::read_text_no_links;
using platform::remove_file_no_links;
using platform::write_file_no_links;

}  // namespace vessarin::files
