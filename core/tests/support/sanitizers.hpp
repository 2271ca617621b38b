// Whether this test binary runs under AddressSanitizer: its quarantine holds
// freed memory back, so resident-set figures say nothing about the code.
#pragma once

namespace vessarin::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace vessarin::testing
