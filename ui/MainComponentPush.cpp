// Putting audio into a slot: drops, the choose-a-file request, the replace confirmation and the
// push job. Also the application data folder, the job stamp and the prompts every flow asks through.
#include "ui/MainComponent.h"

#include "ui/settings/AppSettings.h"
#include "ui/SlotJobs.h"

#include <algorithm>

namespace riffvault::ui {

AppDataFolders MainComponent::appDataFolder()
{
    return AppDataFolders::of(settings);
}

rc0::WriteOptions MainComponent::jobStamp()
{
    return jobStampFor(appDataFolder(), juce::Time::getCurrentTime());
}

void MainComponent::ask(const Confirmation& confirmation, std::function<void(int)> answer)
{
    // Every answer works on this component: one given after it went reaches nothing.
    auto guarded = [flag = alive, answer = std::move(answer)](int result) {
        if (*flag)
            answer(result);
    };
    if (prompts.confirm) {
        prompts.confirm(confirmation, std::move(guarded));
        return;
    }
    openQuestions.erase(std::remove_if(openQuestions.begin(), openQuestions.end(), [](const auto& q) { return q == nullptr; }),
                        openQuestions.end());
    openQuestions.emplace_back(showConfirmation(confirmation, std::move(guarded)));
}

void MainComponent::choose(const ChooserRequest& request, std::function<void(const juce::File&)> answer)
{
    if (prompts.choose) {
        prompts.choose(request, std::move(answer));
        return;
    }
    // One open chooser at a time: a new one (push or pull) replaces the previous.
    fileChooser = std::make_unique<juce::FileChooser>(request.title, request.initialFolder, request.patterns);
    const int flags = juce::FileBrowserComponent::openMode
                      | (request.folders ? juce::FileBrowserComponent::canSelectDirectories
                                         : juce::FileBrowserComponent::canSelectFiles);
    fileChooser->launchAsync(flags, [answer](const juce::FileChooser& chooser) { answer(chooser.getResult()); });
}

void MainComponent::showPopup(const std::vector<MenuEntry>& entries, juce::Point<int> screenPosition,
                              std::function<void(int)> chosen)
{
    if (prompts.menu) {
        prompts.menu(entries, std::move(chosen));
        return;
    }
    ++openMenus;
    buildPopupMenu(entries).showMenuAsync(
        juce::PopupMenu::Options().withTargetScreenArea({ screenPosition.x, screenPosition.y, 1, 1 }),
        [this, flag = alive, chosen](int id) {
            if (!*flag)
                return;
            --openMenus;
            chosen(id);
        });
}

void MainComponent::choosePushWav(int slot, bool confirmReplace)
{
    choose(pushChooser(slot, userMusicFolder()), [this, slot, confirmReplace](const juce::File& file) {
        if (file != juce::File())
            pushWav(slot, file.getFullPathName(), confirmReplace);
    });
}

void MainComponent::pushWav(int slot, const juce::String& file, bool confirmReplace)
{
    if (!confirmReplace) {
        queuePush(slot, file, false);
        return;
    }
    ask(replaceConfirmation(slot), [this, slot, file](int result) {
        if (result == 1)
            queuePush(slot, file, true);
    });
}

void MainComponent::queuePush(int slot, const juce::String& file, bool replace)
{
    if (player.slot == slot)
        player.clear();
    auto* store = userSettings();
    const auto folders = appDataFolder();
    jobs::PushCapture capture;
    capture.file = file;
    capture.slot = slot;
    capture.replace = replace;
    // Fixed now: a later change of the settings does not reach a queued job.
    capture.import.enabled = readSetting(store, settingKeys::normalizeOnUpload);
    if (capture.import.enabled)
        capture.import.targetLufs = readSetting(store, settingKeys::normalizeTargetLufs);
    capture.write = jobStamp();
    capture.importFolder = folders.importTmp();
    capture.logFolder = folders.root;
    capture.trashRoot = toPath(folders.trash());
    queueRewrite(jobs::push(std::move(capture)), { slot });
}

void MainComponent::queueRewrite(WorkerJob job, std::vector<int> slots)
{
    pendingRewrites.queued(job, std::move(slots));
    worker.enqueueJob(std::move(job));
}

} // namespace riffvault::ui
