#include "ui/MainComponent.h"

#include "link/VolumeEject.h"
#include "pedal/HealthScan.h"
#include "pedal/Volume.h"

namespace riffvault::ui {
namespace {

const juce::Colour background { 0xff121218 };
const juce::Colour secondaryText { 0xff8a8a92 };
const juce::Colour violet { 0xff9778ff };
const juce::Colour orange { 0xffff8a3d };
const juce::Colour buttonColour { 0xff1e1e26 };

// Takes up to n pixels from the right end of the row.
juce::Rectangle<int> takeRight(juce::Rectangle<int>& row, int n)
{
    return row.removeFromRight(juce::jmin(n, row.getWidth()));
}

} // namespace

MainComponent::MainComponent(std::string volumeOverride, Seams seamsIn)
    : seams(std::move(seamsIn)),
      deviceWatcher(
          // Both notices arrive on the watcher's thread; the work is done on the message thread.
          [this, flag = alive] {
              juce::MessageManager::callAsync([this, flag] {
                  if (*flag)
                      worker.postEvent(PedalEvent::VolumeGone);
              });
          },
          [this, flag = alive] {
              juce::MessageManager::callAsync([this, flag] {
                  if (!*flag)
                      return;
                  connectAttempt.noteVolumeArrived();
                  worker.notify();
              });
          },
          seams.volumePlatform != nullptr ? seams.volumePlatform : app::systemVolumePlatform()),
      worker(std::move(volumeOverride), [this](const PedalSnapshot& snap) { applySnapshot(snap); })
{
    if (seams.midiPorts == nullptr)
        seams.midiPorts = &midi::systemMidiPorts();
    if (seams.volumePlatform == nullptr)
        seams.volumePlatform = app::systemVolumePlatform();

    accentLabel.setFont(juce::Font(10.0f, juce::Font::bold));
    accentLabel.setJustificationType(juce::Justification::centredRight);
    accentLabel.setColour(juce::Label::textColourId, orange);
    statusLabel.setFont(juce::Font(12.0f));
    statusLabel.setColour(juce::Label::textColourId, secondaryText);
    emptyHint.setText("Connect your looper via USB", juce::dontSendNotification);
    emptyHint.setFont(juce::Font(15.0f, juce::Font::plain));
    emptyHint.setColour(juce::Label::textColourId, secondaryText);
    emptyHint.setJustificationType(juce::Justification::centred);

    // A saved set-up that no longer parses counts as none; a device that will not open leaves
    // its reason on the status line and the window still comes up.
    std::unique_ptr<juce::XmlElement> savedDevice;
    if (auto* file = userSettings())
        savedDevice = juce::parseXML(file->getValue("audioDeviceState"));
    audioDeviceError = engine.deviceManager.initialise(0, 2, savedDevice.get(), true, {}, nullptr);
    engine.deviceManager.addAudioCallback(&engine);

    gearButton.onClick = [this] { openSettings(); };

    for (auto* button : { &connectButton, &disconnectButton }) {
        button->setColour(juce::TextButton::buttonColourId, buttonColour);
        button->setEnabled(false);
    }
    connectButton.onClick = [this] { connect(); };
    disconnectButton.onClick = [this] { disconnect(); };

    showEmptyToggle.setColour(juce::ToggleButton::textColourId, secondaryText);
    showEmptyToggle.setColour(juce::ToggleButton::tickColourId, violet);
    const auto* settingsFile = userSettings();
    showEmptyToggle.setToggleState(settingsFile == nullptr || settingsFile->getBoolValue("showEmptySlots", true),
                                   juce::dontSendNotification);
    showEmptyToggle.onClick = [this] {
        if (auto* file = userSettings()) {
            file->setValue("showEmptySlots", showEmptyToggle.getToggleState());
            file->saveIfNeeded();
        }
        refreshRows();
    };

    worker.backingCheck = [this](const std::filesystem::path& root) {
        return deviceWatcher.checkBacking(root, volume::memoryFilePath(root, 1));
    };
    worker.ejectStarter = [this, flag = alive, platform = seams.volumePlatform](const std::string& root) {
        app::ejectVolumeAsync(
            root,
            [this, flag](bool ok, std::string message) {
                juce::MessageManager::callAsync([this, flag, ok, text = juce::String::fromUTF8(message.c_str())] {
                    if (*flag)
                        onEjectOutcome(ok, text);
                });
            },
            platform);
    };
    worker.driveRoots = [platform = seams.volumePlatform] { return platform->driveRoots(); };
    worker.healthScan = [](const std::filesystem::path& root) { return commands::scanVolume(root); };
    worker.onBusy = [this](bool started, int slot, bool background) { onBusyChanged(started, slot, background); };
    worker.onJobDone = [this](juce::String label, juce::String error, int batchId, int slot) {
        onJobFinished(std::move(label), std::move(error), batchId, slot);
    };

    for (auto* child : std::initializer_list<juce::Component*> { &accentLabel, &statusLabel, &emptyHint,
                                                                 &connectButton, &disconnectButton,
                                                                 &showEmptyToggle, &gearButton })
        addAndMakeVisible(child);
    setWantsKeyboardFocus(true);

    applyColumnVisibility();
    resized();
    applySnapshot(PedalSnapshot {});

    setSize(920, 680);
    worker.startThread();
    startTimer(2000);
}

MainComponent::~MainComponent()
{
    *alive = false;
}

std::int64_t MainComponent::nowMs() const
{
    if (seams.clockMs)
        return seams.clockMs();
    return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes());
}

juce::PropertiesFile* MainComponent::userSettings() const
{
    return nullptr;
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void MainComponent::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    auto area = getLocalBounds();

    const int h = juce::jmin(H, 56);
    area.removeFromTop(h);

    const int r = juce::jmax(0, W - 24);
    const int rh = juce::jmin(H - h, 28);
    const int t = juce::jmax(0, rh - 4);
    juce::Rectangle<int> row(12, h + 2, r, t);
    auto place = [&](juce::Component* c, int n) {
        auto cell = takeRight(row, n);
        if (c != nullptr)
            c->setBounds(cell.getX(), h + 2, cell.getWidth(), t);
    };
    place(nullptr, 52); // version chip
    place(&accentLabel, 26);
    takeRight(row, 6);
    place(&gearButton, 22);
    takeRight(row, 8);
    place(&showEmptyToggle, 134);
    auto placeButton = [&](juce::Button& button, int n) {
        auto cell = takeRight(row, n);
        button.setBounds(cell.getX() + 2, h + 3, juce::jmax(0, cell.getWidth() - 4), juce::jmax(0, rh - 6));
    };
    placeButton(disconnectButton, 94);
    placeButton(connectButton, 76);
    statusLabel.setBounds(12, h + 2, row.getWidth(), t);

    area.removeFromTop(juce::jmax(0, rh));
    area.removeFromBottom(juce::jmin(area.getHeight(), 190));
    area.removeFromBottom(juce::jmin(area.getHeight(), 8));
    emptyHint.setBounds(0, area.getY(), W, area.getHeight());
}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain && engine.readerSource != nullptr) {
        if (engine.transport.isPlaying())
            engine.transport.stop();
        else
            engine.play();
        return true;
    }
    return false;
}

const SlotRecord* MainComponent::slotRecord(int slot) const
{
    if (slot <= 0 || static_cast<std::size_t>(slot) > snapshot.slots.size())
        return nullptr;
    return &snapshot.slots[static_cast<std::size_t>(slot - 1)];
}

bool MainComponent::slotActionIgnored(int slot) const
{
    return workerBusy || slotRecord(slot) == nullptr;
}

void MainComponent::refreshRows()
{
    shownRows.clear();
    const bool showEmpty = showEmptyToggle.getToggleState();
    for (const auto& record : snapshot.slots)
        if (showEmpty || record.hasAudio || !record.files.empty())
            shownRows.push_back(record);
}

void MainComponent::applyColumnVisibility() {}

void MainComponent::showPane(int) { resized(); }

void MainComponent::showSelectedInInspector() {}

void MainComponent::previewSlot(int slot, bool)
{
    if (slotRecord(slot) == nullptr)
        return;
}

void MainComponent::selectSlot(int) {}

void MainComponent::openSettings() {}

std::vector<std::string> MainComponent::bannerHistoryLines() const
{
    std::vector<std::string> lines;
    for (const auto* text : { &linkError, &jobError })
        if (text->isNotEmpty())
            lines.push_back("ERROR " + text->toStdString());
    return lines;
}

void MainComponent::setLinkError(const juce::String& text)
{
    linkError = text;
}

void MainComponent::showToast(const juce::String& text)
{
    lastToast = text;
}

} // namespace riffvault::ui
