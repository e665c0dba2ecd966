#pragma once

#include <string>
#include <string_view>

namespace riffvault::wav {

// The WAV image as far as its audio goes. A file cut short (its data chunk, or a chunk after it,
// runs past the end) is read as the samples it holds, as the preview reads and shows it: the
// result then is a copy in repaired whose data chunk ends the image. Any other image, readable or
// not, is given back as it is.
std::string_view heldAudio(std::string_view image, std::string& repaired);

} // namespace riffvault::wav
