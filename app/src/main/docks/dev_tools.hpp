// Whether this build has the development tools (the Debug dock and its
// switch): VESSARIN_DEV_TOOLS when the build defines it, else on exactly in
// builds with assertions (Debug builds). The window hands the value to the
// docks pass, so tests draw both forms.
#pragma once

#ifndef VESSARIN_DEV_TOOLS
#ifdef NDEBUG
#define VESSARIN_DEV_TOOLS 0
#else
#define VESSARIN_DEV_TOOLS 1
#endif
#endif

namespace vessarin::app::docks {

inline constexpr bool kDevTools = VESSARIN_DEV_TOOLS != 0;

}  // namespace vessarin::app::docks
