/*
 * Asks for a repository's latest release on a background thread and hands a Result to a callback
 * on the message thread. startCheck launches the thread, run fetches and parses the answer into
 * lastResult and posts an async update, and handleAsyncUpdate saves the tag and calls the waiting
 * callback. Both threads reach lastResult and activeStream under the lock, while resultPosted is
 * atomic. Configured origins and redirect targets pass the address checks at the top before a
 * request uses them. A failed fetch or parse travels the same path as a Result whose ok is false.
 */
#include "appkit/UpdateChecker.h"

#include "appkit/StrictJson.h"
#include "appkit/Version.h"

#include <cmath>

namespace kettleworks::appkit
{
namespace
{
struct Address
{
    juce::String scheme, host, rest;
};

// Splits "scheme://authority/rest"; the host is the authority without its port.
bool splitAddress (const juce::String& text, Address& out)
{
    const auto schemeEnd = text.indexOf ("://");
    // Refuses both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return false;
    out.scheme = text.substring (0, schemeEnd).toLowerCase();
    const auto afterScheme = text.substring (schemeEnd + 3);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    out.rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);

    // A name before '@' can pass for the host to a reader, so an authority with user information
    // is refused.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    juce::String host = authority, port;
    // A bracketed IPv6 host holds colons itself, so the port is looked for after the bracket:
    // "[::1]:8080" gives "[::1]" and ":8080".
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return false;
        host = authority.substring (0, close + 1);
        port = authority.substring (close + 1);
    }
    else if (authority.containsChar (':'))
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", true, false);
    }

    // In the unbracketed case port still carries its colon, so a bare ":" is too short, and
    // "a:b:80" fails because "b:80" is not all digits.
    if (port.isNotEmpty() && (port.length() < 2 || ! port.substring (1).containsOnly ("0123456789")))
        return false;
    if (host.isEmpty()
        || ! host.toLowerCase().containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-[]:"))
        return false;
    out.host = host.toLowerCase();
    return true;
}

// Expects the host as splitAddress leaves it: lower case, no port, brackets kept.
bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    juce::StringArray groups;
    groups.addTokens (host, ".", {});
    // The count keeps out names that merely begin like a loopback address: "127.0.0.1.example" has
    // five groups. Empty groups count too, so "127..0.1" gets past here and fails in the loop.
    if (groups.size() != 4 || groups[0] != "127")
        return false;
    for (const auto& g : groups)
        if (g.isEmpty() || g.length() > 3 || ! g.containsOnly ("0123456789") || g.getIntValue() > 255)
            return false;
    return true;
}

bool isRedirectStatus (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Calls its action once the deadline has passed, from a thread of its own. A read over libcurl
// returns only when its whole buffer is filled, so a server that drips a few bytes at a time
// would otherwise hold a check far past a deadline checked between reads; cancelling the
// request ends such a read at once.
class Watchdog final : private juce::Thread
{
public:
    Watchdog (const juce::String& name, double deadlineMs, std::function<void()> action)
        : juce::Thread (name), deadline (deadlineMs), onExpiry (std::move (action))
    {
        // Started in the body, when all members are initialised, because run reads them at once.
        startThread(); // should it not start, the checks between reads remain
    }

    // Waits without limit for the thread to end, so an action already running finishes before the
    // members, and whatever the action refers to, go away. The action must therefore return.
    ~Watchdog() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    // Moves the deadline earlier, never later. Called by one thread only.
    void bringForward (double deadlineMs)
    {
        // Load, comparison and store are separate steps, which is why only one thread may call
        // this. The notify makes run work out its wait again.
        deadline = juce::jmin (deadline.load(), deadlineMs);
        notify();
    }

    bool expired() const noexcept { return hasExpired; }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0)
            {
                // Set before the action runs: a request opened after the action has found nothing
                // to cancel then sees the flag and gives up.
                hasExpired = true;
                onExpiry();
                return;
            }
            // Rounded up and at least 1 ms, so 0.4 ms left waits 1 ms instead of spinning. Any
            // wake-up merely goes round the loop and measures again.
            wait (juce::jmax (1, static_cast<int> (std::ceil (left))));
        }
    }

    std::atomic<double> deadline;
    std::function<void()> onExpiry;
    std::atomic<bool> hasExpired { false };
};
} // namespace

juce::String checkedOrigin (const juce::String& candidate, const juce::String& fallback)
{
    auto text = candidate.trim();
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    Address parts;
    if (! splitAddress (text, parts) || parts.rest.isNotEmpty())
        return fallback;
    if (parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host)))
        return text;
    return fallback;
}

bool redirectAllowed (const juce::String& from, const juce::String& to)
{
    Address source, target;
    // A location without "://" cannot be split and is refused, so the caller must make a relative
    // one absolute first.
    if (! splitAddress (from, source) || ! splitAddress (to, target))
        return false;
    if (target.scheme == "https")
        return true;
    return target.scheme == "http" && source.scheme == "http" && isLoopbackHost (target.host);
}

// Base classes are initialised before members, so productName is read here before configToUse is
// moved from.
UpdateChecker::UpdateChecker (Config configToUse)
    : juce::Thread (configToUse.productName + " UpdateChecker"),
      config (std::move (configToUse))
{
    // The other limits derive from this value: the default 5000 gives 15000 ms for the whole
    // fetch, 10000 ms for reading and 8000 ms for the thread to end.
    config.timeoutMs = juce::jlimit (1000, 30000, config.timeoutMs);
    config.restOrigin = checkedOrigin (config.restOrigin, defaultRestOrigin);
    config.webOrigin = checkedOrigin (config.webOrigin, defaultWebOrigin);

    if (auto* file = settingsFile())
    {
        file->reload();
        const auto stored = storedLatestTag();
        // Forgets a stored tag that the running version has caught up with: with 1.4.0 stored and
        // 1.4.0 running, no update is left to announce.
        if (stored.isNotEmpty()
            && ! isNewerVersion (config.currentVersion.toStdString(), stored.toStdString()))
        {
            file->removeValue (config.lastSeenLatestKey);
            file->saveIfNeeded();
        }
    }
}

UpdateChecker::~UpdateChecker()
{
    // The order matters. The exit flag stops a new request from being registered, the cancel ends
    // an open one, and the pending update is dropped last because the thread can post one until it
    // has stopped.
    signalThreadShouldExit();
    cancelOpenRequest();
    stopThread (config.timeoutMs + 3000);
    cancelPendingUpdate();
}

// Null when no settings function is configured or it returns null; callers must test for it.
juce::PropertiesFile* UpdateChecker::settingsFile() const
{
    return config.settings ? config.settings() : nullptr;
}

juce::String UpdateChecker::storedLatestTag() const
{
    if (auto* file = settingsFile(); file != nullptr && config.lastSeenLatestKey.isNotEmpty())
        return file->getValue (config.lastSeenLatestKey);
    return {};
}

// Compares the stored tag with the running version on every call, without a request, so the answer
// survives a restart.
bool UpdateChecker::isUpdateAvailable() const
{
    const auto stored = storedLatestTag();
    return stored.isNotEmpty()
        && isNewerVersion (config.currentVersion.toStdString(), stored.toStdString());
}

juce::String UpdateChecker::releasesPageUrl() const
{
    return config.webOrigin + "/" + config.repository + "/releases/latest";
}

void UpdateChecker::startCheck (std::function<void (Result)> callback)
{
    // Stored before the early returns below, so whichever one is taken, the new callback gets the
    // result. A callback still waiting is dropped uncalled.
    onResult = std::move (callback);

    if (isUpdatePending())
        return; // the posted result goes to the new callback
    if (isThreadRunning())
    {
        if (! resultPosted)
            return; // the running check delivers to the new callback
        // The thread has handed over its result (possibly the one being delivered right now) and
        // is only ending: a check asked for now would otherwise never run.
        waitForThreadToExit (config.timeoutMs + 3000);
    }
    launch();
}

void UpdateChecker::launch()
{
    // Cleared before the thread starts; afterwards it could overwrite the true that a quick run
    // has already set.
    resultPosted = false;
    if (startThread())
        return;
    // With no thread there will be no async update, so the callback gets a failed Result right
    // here, inside startCheck.
    auto callback = std::move (onResult);
    onResult = nullptr;
    if (callback)
        callback (Result {});
}

void UpdateChecker::run()
{
    const auto body = fetchBody();
    if (threadShouldExit())
        return;

    // An empty body from a failed fetch is parsed as well and gives ok == false, so the callback
    // hears of failures too.
    const auto result = parseBody (body);
    {
        const juce::ScopedLock sl (lock);
        lastResult = result;
    }
    if (! threadShouldExit())
    {
        // Set before the post, so a callback that asks for another check finds it true and
        // startCheck waits for this thread instead of relying on it.
        resultPosted = true;
        triggerAsyncUpdate();
    }
}

// Gives an empty block on failure. A body cut short by the size cap or a deadline is still
// returned, and parseBody then refuses the incomplete JSON.
juce::MemoryBlock UpdateChecker::fetchBody()
{
    const auto headers = "User-Agent: " + config.productName.removeCharacters (" ") + "-UpdateChecker\r\n"
                       + "Accept: application/vnd.github+json\r\n"
                       + "X-GitHub-Api-Version: 2022-11-28";
    auto address = config.restOrigin + "/repos/" + config.repository + "/releases/latest";
    juce::MemoryBlock body;

    // However slowly a server answers, a check takes at most the connection time-out and twice
    // it for reading; the reading deadline below may come earlier.
    Watchdog watchdog (getThreadName() + " deadline",
                       juce::Time::getMillisecondCounterHiRes() + 3.0 * config.timeoutMs,
                       [this] { cancelOpenRequest(); });

    // Redirects are followed here rather than by the transport, so that each hop can be checked.
    for (int hop = 0;; ++hop)
    {
        juce::WebInputStream stream (juce::URL (address), false);
        stream.withExtraHeaders (headers)
            .withConnectionTimeout (config.timeoutMs)
            .withNumRedirectsToFollow (0);

        {
            const juce::ScopedLock sl (lock);
            // Testing and registering under one lock leaves no gap: an expiry or exit either shows
            // here, or its cancelOpenRequest comes later and finds the stream.
            if (threadShouldExit() || watchdog.expired())
                return {};
            activeStream = &stream;
        }
        // Declared after the stream and so destroyed before it, on every return and continue.
        // Without it cancelOpenRequest could reach a stream that no longer exists.
        struct Release
        {
            UpdateChecker& owner;
            ~Release()
            {
                const juce::ScopedLock sl (owner.lock);
                owner.activeStream = nullptr;
            }
        } release { *this };

        if (! stream.connect (nullptr) || threadShouldExit())
            return {};

        const auto status = stream.getStatusCode();
        if (isRedirectStatus (status))
        {
            auto location = stream.getResponseHeaders()["Location"].trim();
            if (location.startsWithChar ('/'))
            {
                Address current;
                if (! splitAddress (address, current))
                    return {};
                location = address.substring (0, address.length() - current.rest.length()) + location;
            }
            // hop starts at 0, so with maxRedirects at 3 a fourth redirect ends the check, after
            // four requests at most.
            if (hop >= maxRedirects || ! redirectAllowed (address, location))
                return {};
            address = location;
            continue;
        }
        if (status != 200)
            return {};

        // Counted from the end of connecting: if that took 1000 ms of a 5000 ms time-out, reading
        // must end at 11000 ms, ahead of the overall 15000.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * config.timeoutMs;
        watchdog.bringForward (deadline);
        char buffer[1024];
        while (body.getSize() < static_cast<size_t> (maxBodyBytes)
               && juce::Time::getMillisecondCounterHiRes() < deadline
               && ! watchdog.expired() && ! threadShouldExit())
        {
            // Keeps the total within maxBodyBytes: with 1048000 bytes held, only 576 more are
            // asked for.
            const auto wanted = juce::jmin (static_cast<int> (sizeof (buffer)),
                                            maxBodyBytes - static_cast<int> (body.getSize()));
            const auto got = stream.read (buffer, wanted);
            if (got <= 0)
                break;
            body.append (buffer, static_cast<size_t> (got));
        }
        return body;
    }
}

// Runs on the message thread or the watchdog's. Holding the lock through cancel keeps fetchBody
// from destroying the stream meanwhile.
void UpdateChecker::cancelOpenRequest()
{
    const juce::ScopedLock sl (lock);
    if (activeStream != nullptr)
        activeStream->cancel();
}

UpdateChecker::Result UpdateChecker::parseBody (const juce::MemoryBlock& body) const
{
    // The framework's parser recurses once per level of nesting and reads overlong forms as
    // plain characters, so it sees only what passes both strict checks.
    const std::string_view text (static_cast<const char*> (body.getData()), body.getSize());
    if (text.empty() || ! isStrictUtf8 (text) || ! isStrictJson (text, maxJsonDepth))
        return {};

    juce::var parsed;
    // Valid JSON may also be an array or a plain value; only an object has the properties read
    // below.
    if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), parsed).failed()
        || parsed.getDynamicObject() == nullptr)
        return {};

    // A missing property becomes an empty string, which is no version tag, so the answer is
    // refused.
    auto tag = parsed["tag_name"].toString().trim();
    if (! isVersionTag (tag.toStdString()))
        return {};
    if (tag.startsWithChar ('v') || tag.startsWithChar ('V'))
        tag = tag.substring (1);

    Result result;
    // Says that the answer was usable, not that it is newer; updateAvailable tells that.
    result.ok = true;
    result.tag = tag;
    result.url = acceptedReleaseUrl (parsed["html_url"].toString().trim());
    result.name = parsed["name"].toString();
    result.updateAvailable = isNewerVersion (config.currentVersion.toStdString(), tag.toStdString());
    return result;
}

// The answer's page address is opened in the user's browser, so only a page of this repository's
// releases on the configured web origin is taken; anything else becomes the releases page.
juce::String UpdateChecker::acceptedReleaseUrl (const juce::String& url) const
{
    const auto prefix = config.webOrigin + "/" + config.repository + "/releases/";
    // A ".." could climb back out of the prefix once the browser resolves the path.
    const bool plain = url.length() > prefix.length() && url.startsWith (prefix)
                    && ! url.contains ("..") && ! url.containsAnyOf ("\\ \t\r\n\"'<>`");
    bool printable = true;
    // Lets through 0x21 to 0x7e only, which also shuts out control characters and non-ASCII
    // lookalikes.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        printable = printable && *p > 0x20 && *p < 0x7f;
    return plain && printable ? url : releasesPageUrl();
}

void UpdateChecker::handleAsyncUpdate()
{
    Result result;
    {
        // Copied out so that the settings and the callback are handled without holding the lock.
        const juce::ScopedLock sl (lock);
        result = lastResult;
    }

    // A failed check leaves the settings alone: the known tag stays and the time of the last check
    // does not advance.
    if (result.ok)
    {
        if (auto* file = settingsFile())
        {
            if (config.lastSeenLatestKey.isNotEmpty())
            {
                if (result.updateAvailable && result.tag.isNotEmpty())
                    file->setValue (config.lastSeenLatestKey, result.tag);
                else
                    file->removeValue (config.lastSeenLatestKey);
            }
            if (config.lastCheckEpochKey.isNotEmpty())
                file->setValue (config.lastCheckEpochKey, juce::String (juce::Time::currentTimeMillis()));
            file->saveIfNeeded();
        }
    }

    // Emptied before the call, so a callback that starts another check does not have its new
    // callback wiped afterwards.
    auto callback = std::move (onResult);
    onResult = nullptr;
    if (callback)
        callback (result);
}

} // namespace kettleworks::appkit
