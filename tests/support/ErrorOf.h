#pragma once

#include "pedal/Error.h"

#include <functional>
#include <string>

namespace riffvault::testing {

// The message of the Error the call throws, or "(no error)", so cases can be tabled.
inline std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace riffvault::testing
