#pragma once

namespace riffvault::testing {

// The start of a shell command that runs a child of a test under strace. LeakSanitizer cannot
// stop the threads of a traced process and fails it at exit, so a sanitized child is checked
// for everything but leaks.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr const char* straceCommand = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace";
#else
inline constexpr const char* straceCommand = "strace";
#endif

} // namespace riffvault::testing
