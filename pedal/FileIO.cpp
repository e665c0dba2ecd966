#include "pedal/FileIO.h"

#include "pedal/Error.h"
#include "pedal/HeldAudio.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    // Closes now, so that a failing close (an NFS or FUSE card reporting a lost write) is seen.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::error_code lastError() { return {errno, std::system_category()}; }

Error cannotRead(const fs::path& path, bool link = false)
{
    return Error("cannot read " + path.string() + (link ? ": it is a link, not a file" : ""));
}

Error cannotWrite(const fs::path& path, bool link = false)
{
    return Error("cannot write " + path.string() + (link ? ": it is a link, not a file" : ""));
}

// Written in place, a file with another name changes under that name too, wherever it is.
Error hardLinked(const fs::path& path)
{
    return Error("cannot write " + path.string() + ": it has another name (a hard link), which would change too");
}

fs::path folderOf(const fs::path& path)
{
    const auto parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

FileIdentity identityFrom(const struct stat& st)
{
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
}

// Whether something other than a regular file is at path (a link counts as itself unless
// followed). Such an entry is never opened: opening a device node runs the computer's driver for
// whatever device it names, and opening a pipe wakes a program waiting at its other end. An entry
// that cannot be examined is left to the open to report.
bool notARegularFile(const fs::path& path, bool followLink, bool& link)
{
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return false;
    link = S_ISLNK(st.st_mode);
    return !S_ISREG(st.st_mode);
}

// A regular file opened for reading. O_NOFOLLOW: a link planted on the card must not lead out of
// it; O_NONBLOCK: a pipe put in its place after the look would otherwise wait for a writer for ever.
Fd openForReading(const fs::path& path, struct stat& st, bool followLink = false)
{
    bool link = false;
    if (notARegularFile(path, followLink, link))
        throw cannotRead(path, link);
    Fd fd(::open(path.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throw cannotRead(path, errno == ELOOP);
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw cannotRead(path);
    return fd;
}

// Up to count bytes; fewer only at the end of the file. -1 on a read error.
std::int64_t readUpTo(int fd, char* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const auto n = ::read(fd, into + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::string readContent(int fd, const fs::path& path, std::int64_t size, const ProgressCallback& progress)
{
    if (size < 0)
        throw cannotRead(path);
    // Slot audio reaches hundreds of megabytes: allocate once, fill in place.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!progress) {
        const auto n = readUpTo(fd, bytes.data(), bytes.size());
        if (n < 0)
            throw cannotRead(path);
        if (n < size) {
            bytes.resize(static_cast<std::size_t>(n)); // the end came early: the file shrank
            return bytes;
        }
        // A file that grew since it was opened is read to its end.
        char more[64 * 1024];
        for (std::int64_t got = sizeof more; got == static_cast<std::int64_t>(sizeof more);) {
            got = readUpTo(fd, more, sizeof more);
            if (got < 0)
                throw cannotRead(path);
            bytes.append(more, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = std::min(bytes.size() - done, transferChunkBytes);
        if (readUpTo(fd, bytes.data() + done, chunk) != static_cast<std::int64_t>(chunk))
            throw cannotRead(path);
        done += chunk;
        progress(static_cast<double>(done) / static_cast<double>(bytes.size()));
    }
    return bytes;
}

bool writeAll(int fd, const char* from, std::size_t count)
{
    while (count > 0) {
        const auto n = ::write(fd, from, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        from += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the whole content and flushes it to the device; identity, when given, receives the
// written file's.
void writeContent(Fd& fd, const fs::path& path, std::string_view bytes, const ProgressCallback& progress,
                  bool truncate, FileIdentity* identity)
{
    if (truncate && ::ftruncate(fd.get(), 0) != 0)
        throw cannotWrite(path);
    if (!progress) {
        if (!writeAll(fd.get(), bytes.data(), bytes.size()))
            throw cannotWrite(path);
    } else {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto chunk = std::min(bytes.size() - done, transferChunkBytes);
            if (!writeAll(fd.get(), bytes.data() + done, chunk))
                throw cannotWrite(path);
            done += chunk;
            progress(static_cast<double>(done) / static_cast<double>(bytes.size()));
        }
    }
    if (::fsync(fd.get()) != 0)
        throw cannotWrite(path);
    struct stat st {};
    if (identity != nullptr && ::fstat(fd.get(), &st) == 0)
        *identity = identityFrom(st);
    if (!fd.close())
        throw cannotWrite(path);
}

// A file's bytes for the header parser, fetched a page at a time into one cached page: a file
// packed with tiny chunks is still read no more than once.
class HeaderSource final : public wav::ByteSource {
public:
    HeaderSource(const fs::path& file, int fd, std::int64_t size) : file_(file), fd_(fd), size_(size) {}

    std::int64_t size() const override { return size_; }

    void read(std::int64_t offset, char* into, std::size_t count) override
    {
        const auto end = offset + static_cast<std::int64_t>(count);
        if (offset < pageAt_ || end > pageAt_ + static_cast<std::int64_t>(page_.size()))
            fetchPage(offset, end);
        std::memcpy(into, page_.data() + (offset - pageAt_), count);
    }

private:
    static constexpr std::int64_t pageBytes = 4096;

    void fetchPage(std::int64_t offset, std::int64_t end)
    {
        page_.clear();
        if (end > size_)
            throw cannotRead(file_);
        page_.resize(static_cast<std::size_t>(std::max(end, std::min(offset + pageBytes, size_)) - offset));
        std::size_t done = 0;
        while (done < page_.size()) {
            const auto n = ::pread(fd_, page_.data() + done, page_.size() - done,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                page_.clear();
                throw cannotRead(file_);
            }
            done += static_cast<std::size_t>(n);
        }
        pageAt_ = offset;
    }

    fs::path file_;
    int fd_;
    std::int64_t size_;
    std::vector<char> page_;
    std::int64_t pageAt_ = 0;
};

} // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

bool identityOf(const fs::path& path, FileIdentity& identity, std::error_code& ec)
{
    ec.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            ec = lastError();
        return false;
    }
    identity = identityFrom(st);
    return true;
}

std::string readWholeFile(const fs::path& path, FileIdentity& identity, const ProgressCallback& progress)
{
    struct stat st {};
    const auto fd = openForReading(path, st);
    identity = identityFrom(st);
    return readContent(fd.get(), path, static_cast<std::int64_t>(st.st_size), progress);
}

std::string readWholeFile(const fs::path& path, const ProgressCallback& progress)
{
    FileIdentity ignored;
    return readWholeFile(path, ignored, progress);
}

std::string readChosenFile(const fs::path& path)
{
    struct stat st {};
    const auto fd = openForReading(path, st, true);
    return readContent(fd.get(), path, static_cast<std::int64_t>(st.st_size), {});
}

std::string readFromDevice(const fs::path& path)
{
    struct stat st {};
    const auto fd = openForReading(path, st);
    // Clean pages only are dropped: the caller flushed the file first.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    return readContent(fd.get(), path, static_cast<std::int64_t>(st.st_size), {});
}

wav::WavInfo readWavHeader(const fs::path& file)
{
    struct stat st {};
    const auto fd = openForReading(file, st);
    HeaderSource source(file, fd.get(), static_cast<std::int64_t>(st.st_size));
    return wav::parseWavHeader(source);
}

wav::WavInfo readHeldWavHeader(const fs::path& file)
{
    struct stat st {};
    const auto fd = openForReading(file, st);
    HeaderSource source(file, fd.get(), static_cast<std::int64_t>(st.st_size));
    return wav::parseHeldHeader(source);
}

namespace {

// The write of writeWholeFile and createFile once the file is open; a file this call created is
// removed again when the write fails.
void writeOpened(Fd fd, const fs::path& path, std::string_view bytes, const ProgressCallback& progress,
                 bool created, FileIdentity* identity)
{
    try {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw cannotWrite(path);
        if (!created && st.st_nlink > 1)
            throw hardLinked(path);
        writeContent(fd, path, bytes, progress, !created, identity);
        if (created && syncFolder(folderOf(path)))
            throw cannotWrite(path);
    } catch (const Error&) {
        if (created) {
            ::unlink(path.c_str());
            syncFolder(folderOf(path));
        }
        throw;
    }
}

int createExclusively(const fs::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

} // namespace

void writeWholeFile(const fs::path& path, std::string_view bytes, const ProgressCallback& progress)
{
    // A missing file is created exclusively, so that it is known whether the folder gained an
    // entry to flush, and a failed write leaves no new, truncated file that looks complete.
    const auto openExisting = [&] { return ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); };
    bool link = false;
    if (notARegularFile(path, false, link))
        throw cannotWrite(path, link);
    bool created = false;
    int raw = openExisting();
    if (raw < 0 && errno == ENOENT) {
        raw = createExclusively(path);
        created = raw >= 0;
        if (raw < 0 && errno == EEXIST)
            raw = openExisting();
    }
    if (raw < 0)
        throw cannotWrite(path, errno == ELOOP);
    writeOpened(Fd(raw), path, bytes, progress, created, nullptr);
}

bool createFile(const fs::path& path, std::string_view bytes, FileIdentity* identity)
{
    const int raw = createExclusively(path);
    if (raw < 0 && errno == EEXIST)
        return false;
    if (raw < 0)
        throw cannotWrite(path);
    writeOpened(Fd(raw), path, bytes, {}, true, identity);
    return true;
}

Rewrite rewriteFile(const fs::path& path, std::string_view bytes, FileIdentity& identity,
                    const ProgressCallback& progress)
{
    // Opened without creating or truncating: whether this is still the file is decided on the open
    // descriptor itself, so a replacement between the check and the write cannot slip in.
    bool link = false;
    if (notARegularFile(path, false, link))
        return Rewrite::Changed;
    Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Rewrite::Gone;
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
            return Rewrite::Changed;
        throw cannotWrite(path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw cannotWrite(path);
    if (!S_ISREG(st.st_mode) || identityFrom(st) != identity)
        return Rewrite::Changed;
    if (st.st_nlink > 1)
        throw hardLinked(path);
    writeContent(fd, path, bytes, progress, true, &identity);
    // Replaced or removed while it was being written: what was written went to a file no longer
    // at path. A path that cannot be examined now was most likely not touched: it was written.
    FileIdentity now;
    std::error_code ec;
    const bool there = identityOf(path, now, ec);
    if (ec)
        return Rewrite::Written;
    if (!there)
        return Rewrite::Gone;
    return now.device == identity.device && now.inode == identity.inode ? Rewrite::Written : Rewrite::Changed;
}

void copyFile(const fs::path& source, const fs::path& destination)
{
    FileIdentity ignored;
    copyFile(source, destination, ignored);
}

void copyFile(const fs::path& source, const fs::path& destination, FileIdentity& copied)
{
    const auto bytes = readWholeFile(source, copied);
    writeWholeFile(destination, bytes);
}

namespace {

// A rename; with replace false one that refuses with EEXIST what is at `to`, however late it came.
// Every rename goes through the one call, so that a failing card fails them alike.
int renameEntry(const fs::path& from, const fs::path& to, bool replace)
{
    // The system call itself: the library's wrapper makes a plain rename of one without flags.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace ? 0u : RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (replace)
        return ::rename(from.c_str(), to.c_str());
    // A file system that cannot refuse by itself: looked at just before.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

} // namespace

std::error_code renameDurably(const fs::path& from, const fs::path& to, bool replace)
{
    struct stat st {};
    const bool replacing = replace && ::lstat(to.c_str(), &st) == 0;
    if (renameEntry(from, to, replace) != 0)
        return lastError();
    const auto left = folderOf(from).lexically_normal();
    const auto entered = folderOf(to).lexically_normal();
    auto ec = syncFolder(entered);
    if (!ec && left != entered)
        ec = syncFolder(left);
    if (ec && !replacing && renameEntry(to, from, false) == 0) {
        syncFolder(entered);
        syncFolder(left);
    }
    return ec;
}

bool removeDurably(const fs::path& path, std::error_code& ec)
{
    ec.clear();
    if (::unlink(path.c_str()) != 0) {
        const bool folder = errno == EISDIR;
        if (!folder || ::rmdir(path.c_str()) != 0) {
            if (errno == ENOENT)
                return false;
            ec = lastError();
            return false;
        }
    }
    ec = syncFolder(folderOf(path));
    return true;
}

void createFolders(const fs::path& dir, std::error_code& ec)
{
    ec.clear();
    const auto target = dir.has_filename() ? dir : dir.parent_path();
    if (target.empty())
        return;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            ec = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    if (errno != ENOENT) {
        ec = lastError();
        return;
    }
    const auto parent = target.parent_path();
    if (!parent.empty() && parent != target) {
        createFolders(parent, ec);
        if (ec)
            return;
    }
    if (::mkdir(target.c_str(), 0777) != 0) {
        // Another job may have made it meanwhile.
        if (errno == EEXIST && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        ec = lastError();
        return;
    }
    ec = syncFolder(folderOf(target));
}

std::error_code syncFolder(const fs::path& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return lastError();
    // EINVAL: a file system that cannot flush a folder keeps nothing there to flush.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return lastError();
    return {};
}

fs::path createStampedFolder(const fs::path& parent, const std::string& stamp, std::error_code& ec)
{
    createFolders(parent, ec);
    if (ec)
        return {};
    // mkdir is the atomic claim: it fails on a name another job already holds.
    constexpr int maxAttempts = 10000;
    for (int n = 1; n <= maxAttempts; ++n) {
        const auto candidate = parent / (n == 1 ? stamp : stamp + "_" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            ec = syncFolder(folderOf(candidate));
            if (!ec)
                return candidate;
            ::rmdir(candidate.c_str());
            return {};
        }
        if (errno != EEXIST) {
            ec = lastError();
            return {};
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

} // namespace riffvault::volume
