/*
 * Returns the version as a static string that callers must not free.
 */
#include "util/version.hpp"

namespace vessarin {
const char* version() { return "0.1.0"; }
}  // namespace vessarin
