/*
 * Files a slot's audio under root / stamp folder / slot folder / file name, from bytes in memory
 * or from a file on disk. Both ways share one path builder, so an object puts all it keeps under a
 * single stamp folder, made when the first path is asked for.
 */
#include "pedal/Trash.h"

#include "pedal/Error.h"
#include "pedal/Volume.h"

#include <system_error>

namespace riffvault::commands {

namespace fs = std::filesystem;

Trash::Trash(fs::path trashRoot, std::string timestamp)
    : root(std::move(trashRoot)), stamp(std::move(timestamp))
{
}

fs::path Trash::placeFor(int slot, const std::string& fileName)
{
    if (!stampDir) {
        std::error_code ec;
        auto dir = volume::createStampedFolder(root, stamp, ec);
        if (ec || dir.empty())
            throw Error("cannot create " + (root / stamp).string());
        // Set only once the folder exists, so a failed call can be tried again. Later calls must
        // reuse this path, as its name can differ from the stamp.
        stampDir = dir;
    }
    const auto slotDir = *stampDir / volume::slotFolderName(slot);
    std::error_code ec;
    volume::createFolders(slotDir, ec);
    if (ec)
        throw Error("cannot create " + slotDir.string());
    return slotDir / fileName;
}

fs::path Trash::keep(int slot, const std::string& fileName, std::string_view bytes,
                     const volume::ProgressCallback& progress)
{
    auto target = placeFor(slot, fileName);
    volume::writeWholeFile(target, bytes, progress);
    return target;
}

fs::path Trash::keepCopy(int slot, const fs::path& source, volume::FileIdentity& copied)
{
    auto target = placeFor(slot, source.filename().string());
    volume::copyFile(source, target, copied);
    return target;
}

} // namespace riffvault::commands
