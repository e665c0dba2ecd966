#include "pedal/Error.h"

namespace riffvault {

Error::Error(const std::string& message) : std::runtime_error(message) {}

// Out of line so the vtable has one home.
Error::~Error() = default;

} // namespace riffvault
