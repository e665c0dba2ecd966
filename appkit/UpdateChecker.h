#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace kettleworks::appkit
{

// The code host's public origins; a product may point the checker elsewhere through its settings.
inline constexpr const char* defaultRestOrigin = "https://api.github.com";
inline constexpr const char* defaultWebOrigin = "https://github.com";

// An origin is "scheme://host[:port]" and nothing more. https is accepted for any host, plain http
// only for a loopback host; anything else gives the fallback.
juce::String checkedOrigin (const juce::String& candidate, const juce::String& fallback);

// Whether a redirect from one address to another may be followed: never from https down to http,
// and plain http only towards a loopback host.
bool redirectAllowed (const juce::String& from, const juce::String& to);

// Asks the code host for the latest release of one repository and hands the outcome to one
// waiting callback on the message thread. Everything but run() is called on the message thread.
class UpdateChecker : private juce::Thread,
                      private juce::AsyncUpdater
{
public:
    struct Config
    {
        juce::String repository;
        juce::String productName;
        juce::String currentVersion;
        std::function<juce::PropertiesFile*()> settings;
        juce::String lastSeenLatestKey;
        juce::String lastCheckEpochKey;
        juce::String autoCheckKey;
        juce::int64 autoCheckIntervalMs = 86400000;
        int timeoutMs = 5000;
        juce::String restOrigin = defaultRestOrigin;
        juce::String webOrigin = defaultWebOrigin;
    };

    struct Result
    {
        bool ok = false;
        bool updateAvailable = false;
        juce::String tag;
        juce::String url;
        juce::String name;
    };

    static constexpr int maxBodyBytes = 1 << 20;
    static constexpr int maxRedirects = 3;
    static constexpr int maxJsonDepth = 32;

    explicit UpdateChecker (Config config);
    ~UpdateChecker() override;

    const Config& getConfig() const noexcept { return config; }

    bool isUpdateAvailable() const;
    juce::String storedLatestTag() const;
    juce::String releasesPageUrl() const;

    // Replaces the waiting callback; starts a check unless one is running or awaiting delivery.
    void startCheck (std::function<void (Result)> callback);

private:
    void run() override;
    void handleAsyncUpdate() override;

    juce::PropertiesFile* settingsFile() const;
    void launch();
    juce::MemoryBlock fetchBody();
    void cancelOpenRequest();
    Result parseBody (const juce::MemoryBlock& body) const;
    juce::String acceptedReleaseUrl (const juce::String& url) const;

    Config config;
    std::function<void (Result)> onResult;
    Result lastResult;
    juce::CriticalSection lock;
    juce::WebInputStream* activeStream = nullptr;
    std::atomic<bool> resultPosted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

} // namespace kettleworks::appkit
