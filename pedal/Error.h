#pragma once

#include <stdexcept>
#include <string>

namespace riffvault {

// The program's one exception type. Its message is shown to the user as it stands.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override;
};

} // namespace riffvault
