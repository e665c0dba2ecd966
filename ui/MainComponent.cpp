#include "ui/MainComponent.h"

#include "appkit/Text.h"
#include "link/VolumeEject.h"
#include "pedal/HealthScan.h"
#include "pedal/Volume.h"
#include "ui/AboutConfig.h"
#include "ui/MainComponentText.h"
#include "ui/SettingsDialog.h"

#include <filesystem>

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

kettleworks::appkit::Blob logo()
{
    return kettleworks::appkit::makerLogoSvg();
}

kettleworks::appkit::Blob displayFont()
{
    return kettleworks::appkit::titleFontData();
}

// The kit's bold face is the display font; the kit releases it when the framework shuts down.
juce::Typeface::Ptr displayTypeface()
{
    return kettleworks::appkit::kitTypeface(true);
}


// What the pane says in place of a waveform for entries the window will not open.
juce::String nothingToPreview(const std::string& entries)
{
    const bool several = entries.find(", ") != std::string::npos;
    return "Nothing to preview" + text::dash + juce::String::fromUTF8(entries.c_str())
           + (several ? " are not plain audio files" : " is not a plain audio file") + " on the card";
}

// The preview's opener, on its loader thread: even a look at the entry may wait on a card that
// has stopped answering. The scan chose a plain file; it may have been replaced or removed since.
// Only a regular file is opened: opening a pipe blocks until a writer comes, and a link may lead
// off the card. The entry itself is examined, never what it points to.
AudioEngine::Opened openForPreview(const juce::File& file)
{
    const std::filesystem::path path(file.getFullPathName().toStdString());
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path, ec).type();
    if (type == std::filesystem::file_type::not_found)
        return { nullptr,
                 "Nothing to preview" + text::dash + juce::String::fromUTF8(path.filename().string().c_str())
                     + " is no longer on the card",
                 {} };
    if (type != std::filesystem::file_type::regular)
        return { nullptr, nothingToPreview(path.filename().string()), {} };
    return AudioEngine::open(file);
}

// The entries of a slot's folder beside the one the window previews and measures, as the record
// lists them; empty when that one is alone (or there is none).
std::string entriesBeside(const SlotRecord& record)
{
    if (record.wavePath.empty())
        return {};
    const auto chosen = std::filesystem::path(record.wavePath).filename().string();
    std::string others;
    for (std::size_t from = 0; from < record.files.size();) {
        const auto to = std::min(record.files.find(", ", from), record.files.size());
        if (const auto name = record.files.substr(from, to - from); name != chosen)
            others += (others.empty() ? "" : ", ") + name;
        from = to + 2;
    }
    return others;
}

// The slot table's optional columns as the settings have them.
SettingsDialog::Columns columnsIn(juce::PropertiesFile* file)
{
    return { readSetting(file, settingKeys::columnOneShot), readSetting(file, settingKeys::columnPlayCountIn),
             readSetting(file, settingKeys::columnLoudness) };
}

MainComponentSeams withDefaults(MainComponentSeams seams)
{
    if (seams.midiPorts == nullptr)
        seams.midiPorts = &midi::systemMidiPorts();
    if (seams.volumePlatform == nullptr)
        seams.volumePlatform = app::systemVolumePlatform();
    return seams;
}

} // namespace

MainComponent::MainComponent(std::string volumeOverride, Seams seamsIn)
    : seams(withDefaults(std::move(seamsIn))),
      brandHeader(logo().data, logo().size, displayFont().data, displayFont().size, productName, productPage()),
      versionBadge(updateCheck, badgeConfig(), "App"),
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
          seams.volumePlatform),
      workerOwner(std::make_unique<PedalWorker>(std::move(volumeOverride),
                                                [this](const PedalSnapshot& snap) { applySnapshot(snap); })),
      worker(workerOwner.get())
{
    versionBadge.setTypeface(displayTypeface());
    versionChip.addAndMakeVisible(versionBadge);
    accentLabel.setFont(kettleworks::appkit::defaultFont(10.0f, juce::Font::bold));
    accentLabel.setJustificationType(juce::Justification::centredRight);
    accentLabel.setColour(juce::Label::textColourId, orange);
    statusLabel.setFont(kettleworks::appkit::defaultFont(12.0f));
    statusLabel.setColour(juce::Label::textColourId, secondaryText);
    emptyHint.setText("Connect your looper via USB", juce::dontSendNotification);
    emptyHint.setFont(kettleworks::appkit::defaultFont(15.0f));
    emptyHint.setColour(juce::Label::textColourId, secondaryText);
    emptyHint.setJustificationType(juce::Justification::centred);

    // A saved set-up that no longer parses counts as none; a device that will not open leaves
    // its reason on the status line and the window still comes up.
    std::unique_ptr<juce::XmlElement> savedDevice;
    if (auto* file = userSettings())
        savedDevice = readSetting(file, settingKeys::audioDeviceState);
    audioDeviceError = engine.deviceManager.initialise(0, 2, savedDevice.get(), true, {}, nullptr);
    engine.deviceManager.addAudioCallback(&engine);

    slotTable.onSelect = [this](int slot) {
        // Under a batch's overlay the slot views are held; a selection changed anyway reaches nothing.
        if (batchOverlay.isVisible())
            return;
        selectedSlot = slot;
        previewSlot(slot, false);
        showSelectedInInspector();
    };
    slotTable.onPlay = [this](int slot) { previewSlot(slot, true); };
    player.opener = openForPreview;
    // The slot flows wire the table's, the inspector's and the player's other callbacks.
    wireFlows();
    gearButton.onClick = [this] { openSettings(); };
    tabs.onChange = [this](int index) { showPane(index); };
    player.onVolumeChanged = [this](double volume) {
        writeSetting(userSettings(), settingKeys::previewVolume.name, volume, Save::later);
    };
    if (auto* file = userSettings())
        player.setVolume(readSetting(file, settingKeys::previewVolume));

    for (auto* button : { &connectButton, &disconnectButton }) {
        button->setColour(juce::TextButton::buttonColourId, buttonColour);
        button->setEnabled(false);
    }
    connectButton.onClick = [this] { connect(); };
    disconnectButton.onClick = [this] { disconnect(); };

    AppMenu::Callbacks menu;
    menu.onBackupConfigs = [this] { runBackup(); };
    menu.onCleanJunk = [this] { runCleanJunk(); };
    menu.onAbout = [this] { versionBadge.openPanel(); };
    menu.onFeed = [] { openFeedPage(); };
    menu.canRunMaintenance = [this] {
        return snapshot.state == LifecycleState::Connected && snapshot.error.empty() && !workerBusy;
    };
    menuModel = std::make_unique<AppMenu>(std::move(menu));

    showEmptyToggle.setColour(juce::ToggleButton::textColourId, secondaryText);
    showEmptyToggle.setColour(juce::ToggleButton::tickColourId, violet);
    showEmptyToggle.setToggleState(readSetting(userSettings(), settingKeys::showEmptySlots),
                                   juce::dontSendNotification);
    showEmptyToggle.onClick = [this] {
        writeSetting(userSettings(), settingKeys::showEmptySlots.name, showEmptyToggle.getToggleState(), Save::now);
        refreshRows();
    };
    banner.onHeightChanged = [this] { resized(); };

    // The watcher's own check, not this component: a worker left on a dead card may reach it late.
    worker.backingCheck = [check = deviceWatcher.backingCheck()](const std::filesystem::path& root) {
        return check(root, volume::memoryFilePath(root, 1));
    };
    workerOwner.cardStoppedAnswering = [this] { return cardStoppedAnswering(); };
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
    worker.healthScan = [](const std::filesystem::path& root, const rc0::MemoryScan& memory) {
        return commands::scanVolume(root, memory);
    };
    worker.onBusy = [this](bool started, int slot, bool background) { onBusyChanged(started, slot, background); };
    worker.onJobDone = [this](juce::String label, juce::String error, int batchId, int slot) {
        onJobFinished(std::move(label), std::move(error), batchId, slot);
    };

    for (auto* child : std::initializer_list<juce::Component*> { &brandHeader, &pedalLight, &versionChip, &accentLabel,
                                                                 &statusLabel, &emptyHint, &banner, &connectButton,
                                                                 &disconnectButton, &showEmptyToggle, &gearButton })
        addAndMakeVisible(child);
    for (auto* child : std::initializer_list<juce::Component*> { &slotTable, &tabs, &inspector, &player, &toast,
                                                                 &batchOverlay })
        addChildComponent(child);
    setWantsKeyboardFocus(true);

    applyColumnVisibility();
    // Shows the disconnected window: which panes are visible, and their layout.
    applySnapshot(PedalSnapshot {});

    setSize(920, 680);
    worker.startThread();
    startTimer(2000);
}

MainComponent::~MainComponent()
{
    *alive = false;
    if (windowKeys.window != nullptr)
        windowKeys.window->removeKeyListener(&windowKeys);
    delete settingsWindow.getComponent();
    versionBadge.closePanel();
    // Questions still open go with the window; their late answers find the flag down.
    for (auto& question : openQuestions)
        delete question.getComponent();
    if (openMenus > 0)
        juce::PopupMenu::dismissAllActiveMenus();
}

std::int64_t MainComponent::nowMs() const
{
    if (seams.clockMs)
        return seams.clockMs();
    return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes());
}

juce::PropertiesFile* MainComponent::userSettings() const
{
    return const_cast<AppSettings&>(settings).getUserSettings();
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
    brandHeader.setBounds(area.removeFromTop(h));
    pedalLight.setBounds(W - 232, 0, 220, 56);

    const int r = juce::jmax(0, W - 24);
    const int rh = juce::jmin(H - h, 28);
    const int t = juce::jmax(0, rh - 4);
    juce::Rectangle<int> row(12, h + 2, r, t);
    auto place = [&](juce::Component* c, int n) {
        auto cell = takeRight(row, n);
        if (c != nullptr)
            c->setBounds(cell.getX(), h + 2, cell.getWidth(), t);
    };
    place(&versionChip, 52);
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
    const int bannerHeight = juce::jmin(area.getHeight(), banner.bannerHeight());
    banner.setBounds(12, area.getY(), r, bannerHeight);
    area.removeFromTop(bannerHeight);
    if (banner.bannerHeight() > 0)
        area.removeFromTop(juce::jmin(area.getHeight(), 6));

    placeToast();
    batchOverlay.setBounds(0, 0, W, H);

    const auto bottom = area.removeFromBottom(juce::jmin(area.getHeight(), 190));
    const int b = juce::jmax(0, bottom.getHeight() - 16);
    const int th = juce::jmin(b, 26);
    tabs.setBounds(12, bottom.getY() + 8, r, th);
    player.setBounds(12, bottom.getY() + 8 + th, r, b - th);
    inspector.setBounds(player.getBounds());

    area.removeFromBottom(juce::jmin(area.getHeight(), 8));
    slotTable.setBounds(12, area.getY(), r, juce::jmax(0, area.getHeight()));
    emptyHint.setBounds(0, area.getY(), W, area.getHeight());
}

bool MainComponent::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
    // The platform's command key: the one the texts name (Ctrl here, the command key on a Mac).
    auto isCommand = [&](char letter) { return key == juce::KeyPress(letter, juce::ModifierKeys::commandModifier, 0); };

    // A loudness check runs beside a normalize batch, and Escape stops it under the overlay too.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain && loudnessBatch.id != 0) {
        cancelLoudnessBatch();
        return true;
    }
    if (batchOverlay.isVisible())
        return true;
    if (slotTable.isVisible() && isCommand('a')) {
        slotTable.selectAll();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain && engine.readerSource != nullptr) {
        if (engine.transport.isPlaying())
            engine.stop();
        else
            engine.play();
        return true;
    }
    if (slotTable.isVisible() && isCommand('i')) {
        tabs.setCurrentTab(tabs.getCurrentTab() != 1 ? 1 : 0);
        return true;
    }
    return false;
}

void MainComponent::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    if (top == windowKeys.window.getComponent())
        return;
    if (windowKeys.window != nullptr)
        windowKeys.window->removeKeyListener(&windowKeys);
    windowKeys.window = top != this ? top : nullptr;
    if (windowKeys.window != nullptr)
        windowKeys.window->addKeyListener(&windowKeys);
}

bool MainComponent::WindowKeys::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // A key that came up through this component and was left is left again.
    return owner.keyPressed(key);
}

const SlotRecord* MainComponent::slotRecord(int slot) const
{
    if (slot <= 0 || static_cast<std::size_t>(slot) > snapshot.slots.size())
        return nullptr;
    return &snapshot.slots[static_cast<std::size_t>(slot - 1)];
}

bool MainComponent::isOccupied(const SlotRecord& record)
{
    return record.hasAudio || !record.files.empty();
}

bool MainComponent::slotActionIgnored(int slot) const
{
    return workerBusy || slotRecord(slot) == nullptr;
}

void MainComponent::refreshRows()
{
    std::vector<SlotRecord> rows;
    for (auto record : snapshot.slots) {
        if (!showEmptyToggle.getToggleState() && !isOccupied(record))
            continue;
        // The pedal plays one file: with more in the folder, the cell names the one the window
        // previews and measures first.
        if (const auto others = entriesBeside(record); !others.empty())
            record.files = std::filesystem::path(record.wavePath).filename().string() + " \xc2\xb7 also in the folder: "
                           + others;
        rows.push_back(std::move(record));
    }
    slotTable.setRows(std::move(rows));
}

void MainComponent::applyColumnVisibility()
{
    const auto columns = columnsIn(userSettings());
    slotTable.setOptionalColumns(columns.oneShot, columns.playCountIn, columns.loudness);
}

void MainComponent::showPane(int tabIndex)
{
    const bool table = slotTable.isVisible();
    player.setVisible(table && tabIndex == 0);
    inspector.setVisible(table && tabIndex == 1);
    resized();
}

void MainComponent::showSelectedInInspector()
{
    inspector.showSlot(slotRecord(selectedSlot));
}

namespace {

// The component and those within it that take the keyboard focus.
void collectFocusable(juce::Component& c, std::vector<juce::Component::SafePointer<juce::Component>>& into)
{
    if (c.getWantsKeyboardFocus())
        into.emplace_back(&c);
    for (auto* child : c.getChildren())
        collectFocusable(*child, into);
}

} // namespace

void MainComponent::holdSlotViews(bool held)
{
    const std::initializer_list<juce::Component*> views { &slotTable, &tabs, &inspector, &player };
    if (held) {
        // A focused table takes arrows and Ctrl+A itself, before they reach this component. The
        // window also hands the focus back to whatever held it last when it is focused again (a
        // question closed, the user came back from another program), disabled or not: while held,
        // nothing in the slot views takes it.
        focusBeforeBatch = juce::Component::getCurrentlyFocusedComponent();
        if (!isParentOf(focusBeforeBatch) && getPeer() != nullptr)
            focusBeforeBatch = getPeer()->getLastFocusedSubcomponent();
        focusableWhileHeld.clear();
        for (auto* view : views)
            collectFocusable(*view, focusableWhileHeld);
        for (auto& c : focusableWhileHeld)
            c->setWantsKeyboardFocus(false);
        if (hasKeyboardFocus(true))
            grabKeyboardFocus();
    }
    for (auto* view : views)
        view->setEnabled(!held);
    if (held)
        return;
    for (auto& c : focusableWhileHeld)
        if (c != nullptr)
            c->setWantsKeyboardFocus(true);
    focusableWhileHeld.clear();
    if (focusBeforeBatch != nullptr && focusBeforeBatch->isShowing() && isParentOf(focusBeforeBatch))
        focusBeforeBatch->grabKeyboardFocus();
    focusBeforeBatch = nullptr;
}

juce::String MainComponent::tempoLabelText(const SlotRecord& record)
{
    if (!record.hasAudio || record.recTmp <= 0 || record.recTmp == record.tempo)
        return {};
    return "pedal: " + SlotTable::formatTempo(record.tempo)
           + juce::String::fromUTF8(" BPM \xc2\xb7 preview: recorded tempo");
}

void MainComponent::previewSlot(int slot, bool play)
{
    const auto* record = slotRecord(slot);
    if (record == nullptr)
        return;
    if (pendingRewrites.holds(slot)) {
        // Its file is about to change under any reader; the pane loads it once the last job on it ends.
        if (player.slot == slot)
            player.stop();
        else
            player.clear();
        return;
    }
    auto title = juce::String(slot).paddedLeft('0', 2) + "  " + juce::String::fromUTF8(record->name.c_str()).trim();
    if (!entriesBeside(*record).empty())
        title << juce::String::fromUTF8(" \xc2\xb7 ")
              << juce::String::fromUTF8(std::filesystem::path(record->wavePath).filename().string().c_str());
    if (record->wavePath.empty()) {
        player.clear();
        // Entries the window will not open (a pipe, a link): a plain word in place of the waveform.
        if (!record->files.empty()) {
            player.title = title;
            player.errorText = nothingToPreview(record->files);
            player.repaint();
        }
        return;
    }
    // Nothing here looks at the file: the pane opens it off the message thread.
    const juce::File file(juce::String::fromUTF8(record->wavePath.c_str()));
    if (file.getFullPathName() != player.filePath)
        player.showSlot(slot, file, title, record->oneShot, record->wavLen);
    player.setTempoNote(tempoLabelText(*record));
    if (const auto* entry = slotTable.loudnessEntry(slot)) {
        if (entry->measuring)
            player.showMeasuring(slot);
        else
            player.showReading(slot, entry->readout, entry->attention, entry->damaged, entry->tooltip);
    }
    if (play)
        player.play();
}

void MainComponent::selectSlot(int slot)
{
    slotTable.selectSlot(slot);
}

void MainComponent::openSettings()
{
    // One dialog at a time: a second press brings the open one forward.
    if (settingsWindow != nullptr) {
        settingsWindow->toFront(true);
        return;
    }
    auto* file = userSettings();
    SettingsDialog::ImportPrefs prefs { readSetting(file, settingKeys::normalizeOnUpload),
                                        readSetting(file, settingKeys::normalizeTargetLufs) };
    auto onColumns = [this, flag = alive](SettingsDialog::Columns chosen) {
        if (!*flag)
            return;
        auto* f = userSettings();
        writeSetting(f, settingKeys::columnOneShot.name, chosen.oneShot, Save::later);
        writeSetting(f, settingKeys::columnPlayCountIn.name, chosen.playCountIn, Save::later);
        writeSetting(f, settingKeys::columnLoudness.name, chosen.loudness, Save::now);
        applyColumnVisibility();
    };
    auto onImport = [this, flag = alive](SettingsDialog::ImportPrefs chosen) {
        if (!*flag)
            return;
        auto* f = userSettings();
        writeSetting(f, settingKeys::normalizeOnUpload.name, chosen.normalizeOnUpload, Save::later);
        writeSetting(f, settingKeys::normalizeTargetLufs.name, chosen.targetLufs, Save::now);
    };
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new SettingsDialog(engine.deviceManager, settings, columnsIn(file), std::move(onColumns),
                                                prefs, std::move(onImport)));
    options.dialogTitle = "Settings";
    options.dialogBackgroundColour = background;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    settingsWindow = options.launchAsync();
}

std::vector<std::string> MainComponent::bannerHistoryLines() const
{
    std::vector<std::string> lines;
    for (const auto& line : banner.bannerLines())
        lines.push_back((line.severity == 2 ? "ERROR " : "info  ") + line.text);
    return lines;
}

void MainComponent::bannerChanged(int heightBefore)
{
    if (banner.bannerHeight() != heightBefore)
        resized();
    banner.repaint();
}

void MainComponent::setLinkError(const juce::String& text)
{
    banner.setBannerText(false, text);
}

void MainComponent::showToast(const juce::String& text)
{
    toast.show(text);
    placeToast();
}

void MainComponent::placeToast()
{
    // A second line grows the box upwards: its bottom edge stays clear of the panes below.
    constexpr int width = 560;
    const int height = Toast::heightFor(toast.text, width);
    toast.setBounds(getWidth() / 2 - width / 2, getHeight() - 232 + Toast::oneLineHeight - height, width, height);
}

} // namespace riffvault::ui
