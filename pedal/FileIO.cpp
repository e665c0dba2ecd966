#include "pedal/FileIO.h"

#include "pedal/Error.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

Error cannotRead(const fs::path& path)
{
    return Error("cannot read " + path.string());
}

Error cannotWrite(const fs::path& path)
{
    return Error("cannot write " + path.string());
}

} // namespace

std::string readWholeFile(const fs::path& path, const ProgressCallback& progress)
{
    // A folder opens for reading on some systems and then reads as nothing.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw cannotRead(path);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw cannotRead(path);

    if (!progress) {
        std::string bytes;
        char buffer[64 * 1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (in.bad() || !in.eof())
            throw cannotRead(path);
        return bytes;
    }

    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in)
        throw cannotRead(path);

    // Slot audio reaches hundreds of megabytes: allocate once, fill in place.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = std::min(bytes.size() - done, transferChunkBytes);
        in.read(bytes.data() + done, static_cast<std::streamsize>(chunk));
        if (!in)
            throw cannotRead(path);
        done += chunk;
        progress(static_cast<double>(done) / static_cast<double>(bytes.size()));
    }
    return bytes;
}

void writeWholeFile(const fs::path& path, std::string_view bytes, const ProgressCallback& progress)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw cannotWrite(path);

    if (!progress) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto chunk = std::min(bytes.size() - done, transferChunkBytes);
            out.write(bytes.data() + done, static_cast<std::streamsize>(chunk));
            if (!out)
                throw cannotWrite(path);
            done += chunk;
            progress(static_cast<double>(done) / static_cast<double>(bytes.size()));
        }
    }
    out.flush();
    if (!out)
        throw cannotWrite(path);
    out.close();
    if (!out)
        throw cannotWrite(path);
}

void copyFile(const fs::path& source, const fs::path& destination)
{
    const auto bytes = readWholeFile(source);
    writeWholeFile(destination, bytes);
}

fs::path createStampedFolder(const fs::path& parent, const std::string& stamp, std::error_code& ec)
{
    ec.clear();
    fs::create_directories(parent, ec);
    if (ec)
        return {};
    // create_directory is the atomic claim: it fails on a name another job already holds.
    constexpr int maxAttempts = 10000;
    for (int n = 1; n <= maxAttempts; ++n) {
        const auto candidate = parent / (n == 1 ? stamp : stamp + "_" + std::to_string(n));
        if (fs::create_directory(candidate, ec))
            return candidate;
        if (ec && ec != std::errc::file_exists)
            return {};
        ec.clear();
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

} // namespace riffvault::volume
