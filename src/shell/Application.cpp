#include "shell/Application.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include "devices/BusSearch.h"
#include "devices/ConnectProcedure.h"
#include "devices/ConnectWindow.h"
#include "devices/DeviceList.h"
#include "devices/DeviceListLocation.h"
#include "devices/DeviceListWindow.h"
#include "devices/Fleet.h"
#include "devices/FleetWindow.h"
#include "devices/SearchWindow.h"
#include "editors/CrossoverWindow.h"
#include "editors/DelayWindow.h"
#include "editors/EditorModels.h"
#include "editors/GainModel.h"
#include "editors/GainWindow.h"
#include "editors/LimiterWindow.h"
#include "link/Connection.h"
#include "link/Link.h"
#include "memory/FleetMemory.h"
#include "memory/MemoryController.h"
#include "memory/MemoryWindows.h"
#include "peq/EqImport.h"
#include "peq/EqImportWindow.h"
#include "peq/PeqEditorModel.h"
#include "peq/PeqWindow.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteHost.h"
#include "shell/AboutBox.h"
#include "shell/ChannelLink.h"
#include "shell/ComSetupDialog.h"
#include "shell/EditHistory.h"
#include "shell/EditorWindows.h"
#include "shell/MainWindow.h"
#include "shell/PanelValues.h"
#include "shell/RemoteWindow.h"
#include "shell/SignalFlowPanel.h"
#include "shell/TestWindows.h"
#include "shell/VenueWindow.h"
#include "state/ProgramApply.h"
#include "testsignal/TestSignalController.h"
#include "widgets/PanelStatusBar.h"
#include "widgets/RectLed.h"

namespace talvo {

Application::Application(const ApplicationOptions &options) : options_(options) {}

Application::~Application()
{
    // The room remote stops first: its pages must not reach models that are going.
    remoteHost_.reset();
    remoteControl_.reset();
    // Dialogs belong to the main window; it goes before the link it shows.
    testWindows_.reset();
    editorWindows_.reset();
    main_.reset();
    sineGenerator_.reset();
    testModes_.reset();
    memory_.reset();
    peqModel_.reset();
    editorModels_.reset();
    searchController_.reset();
    connectController_.reset();
    applier_.reset();
    controller_.reset();
    link_.reset();
}

void Application::Create()
{
    link_ = std::make_unique<Link>(state_.link);
    controller_ = std::make_unique<LinkController>(*link_);
    if (!options_.deviceOverride.isEmpty())
        link_->SetDeviceOverride(options_.deviceOverride);
    applier_ = std::make_unique<ProgramApplier>(state_);
    applier_->SetPortControl([this] { link_->ClosePort(); }, [this] { return link_->OpenPort(); });
    connectController_ = std::make_unique<ConnectController>(state_, *link_, *controller_, *applier_);
    searchController_ = std::make_unique<SearchController>(*link_);
    editorModels_ = std::make_unique<EditorModels>(state_, *link_, *applier_);
    peqModel_ = std::make_unique<PeqEditorModel>(state_, *link_);
    testModes_ =
        std::make_unique<TestModeController>(state_, *link_, *applier_, editorModels_->modes(),
                                             editorModels_->gain(kLeftChannel), editorModels_->gain(kRightChannel));
    sineGenerator_ = std::make_unique<SineGenerator>(state_, *link_);
    memory_ = std::make_unique<MemoryController>(state_, *link_, *applier_);
    memory_->SetGather([this] { editorModels_->GatherProgram(); });
    // A mode change, and a test entered from normal operation, put the default program in place
    // of what is set: the operator is asked first.
    editorModels_->modes().SetResetQuestion([this](const QString &caption, const QString &text) {
        QWidget *modal = QApplication::activeModalWidget();
        return main_->prompts().ask(modal ? modal : main_.get(), QMessageBox::Warning, caption, text,
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    });

    // The main window first, then every other window, once for the whole run.
    main_ = std::make_unique<MainWindow>(state_, texts_, *controller_);
    comSetup_ = new ComSetupDialog(state_, *link_, texts_, main_.get());
    about_ = new AboutBox(texts_, main_.get());
    main_->setComSetup(comSetup_);
    main_->setAboutBox(about_);
    // Creating the device list window creates the list file when it is missing.
    deviceList_ = new DeviceListWindow(DeviceListFilePath(), main_.get());
    connectWindow_ = new ConnectWindow(*connectController_, main_.get());
    connectWindow_->SetDeviceList(deviceList_);
    searchWindow_ = new SearchWindow(*searchController_, main_.get());
    main_->setConnectWindow(connectWindow_);
    main_->setSearchWindow(searchWindow_);
    main_->setPrograms(applier_.get(), editorModels_.get());
    texts_.Register(connectWindow_, [w = connectWindow_] { w->ApplyTexts(); });
    texts_.Register(searchWindow_, [w = searchWindow_] { w->ApplyTexts(); });
    fleetWindow_ = new FleetWindow(searchWindow_);
    // Queued: the button's click is over before the backup's window opens.
    QObject::connect(
        searchWindow_, &SearchWindow::backUpAllRequested, searchWindow_,
        [this](const std::vector<int> &found) { BackUpAll(found); }, Qt::QueuedConnection);
    editorWindows_ = std::make_unique<EditorWindows>(*editorModels_, *main_, texts_);
    peqWindow_ = new PeqWindow(*peqModel_, main_.get());
    testWindows_ = std::make_unique<TestWindows>(*testModes_, *sineGenerator_, *main_, texts_);
    texts_.Register(peqWindow_, [w = peqWindow_] { w->ApplyTexts(); });
    // The PEQ blocks (fe2 / fd2) open the one PEQ window on their channel; queued like the
    // other blocks, so the window opens after the click's own handling.
    SignalFlowPanel *panel = main_->signalFlow();
    QObject::connect(
        panel, &SignalFlowPanel::blockClicked, peqWindow_,
        [this, panel](SignalFlowPanel::Channel channel, SignalFlowPanel::Stage stage) {
            if (stage == SignalFlowPanel::Stage::Peq && panel->IsReachable(channel, stage))
                peqWindow_->Open(int(channel));
        },
        Qt::QueuedConnection);

    // What the connect procedure shows in the main window; its progress and status texts come
    // through the link like every other link activity.
    MainWindow *m = main_.get();
    QObject::connect(connectController_.get(), &ConnectController::indicatorChanged, m,
                     [m](bool lit, const QString &text) {
                         m->lineLed()->setActive(lit);
                         m->lineText()->setText(text);
                     });
    QObject::connect(connectController_.get(), &ConnectController::idLabelChanged, m->idLabel(), &QLabel::setText);
    QObject::connect(connectController_.get(), &ConnectController::programReadOut, m, &MainWindow::ShowProgramSource);
    // The Connect window's "Disconnect" is the main window's; every disconnect clears the
    // connect state.
    connectController_->SetDisconnectRunner([m] { m->onDisconnect(); });
    QObject::connect(m, &MainWindow::disconnecting, connectController_.get(), &ConnectController::ClearConnectState);
    EditorWindows *editors = editorWindows_.get();
    editors->SetBridgeAvailable(state_.bridgeAvailable);
    QObject::connect(connectController_.get(), &ConnectController::bridgeAvailableChanged, editors,
                     &EditorWindows::SetBridgeAvailable);

    // The amplifier's program memory: File > Memory..., and the offer after New and Open.
    programName_ = new ProgramNameDialog(main_.get());
    manageWindow_ = new ManageWindow(main_.get());
    memoryWindow_ = new MemoryWindow(*memory_, state_, main_.get());
    memoryWindow_->SetManageWindow(manageWindow_);
    texts_.Register(memoryWindow_, [w = memoryWindow_] { w->ApplyTexts(); });
    MemoryPrompts memoryPrompts;
    {
        const auto over = [this]() -> QWidget * {
            QWidget *modal = QApplication::activeModalWidget();
            return modal ? modal : main_.get();
        };
        MemoryPrompts prompts;
        prompts.ask = [this, over](const QString &caption, const QString &text, bool warning) {
            const QMessageBox::StandardButtons buttons =
                warning ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::No;
            const QMessageBox::StandardButton answer = main_->prompts().ask(
                over(), warning ? QMessageBox::Warning : QMessageBox::Question, caption, text, buttons);
            return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
        };
        prompts.tell = [this, over](const QString &caption, const QString &text, bool error) {
            main_->prompts().tell(over(), error ? QMessageBox::Critical : QMessageBox::Information, caption, text);
        };
        prompts.askName = [this](ProgramNameState &dialog) { programName_->Ask(dialog); };
        memory_->SetPrompts(prompts);
        memoryPrompts = prompts;
    }
    QObject::connect(m->action("Memory1"), &QAction::triggered, memoryWindow_, &MemoryWindow::onMemory,
                     Qt::QueuedConnection);
    QObject::connect(connectController_.get(), &ConnectController::memoryHeadingChanged, memoryWindow_->heading(),
                     &QLabel::setText);
    // The memory window's rows and heading belong to the amplifier they were read from: every
    // disconnect clears them, the one a connect to another amplifier runs first and the one a
    // lost port makes included.
    QObject::connect(m, &MainWindow::disconnecting, memory_.get(), &MemoryController::ForgetAmplifier);
    main_->setOfferCurrentDownload([this] { memory_->OfferCurrentDownload(); });
    main_->setProgramNameField([this](const QString &name) { memory_->nameDialog().name = name; });

    // Tools > "Room Remote...": the page and API over the same models as the windows.
    RemoteModels remote{state_, *link_, *editorModels_, *peqModel_, *memory_};
    remote.connect = connectController_.get();
    remote.linkController = controller_.get();
    remote.tests = testModes_.get();
    remote.memoryPrompts = memoryPrompts;
    remote.portName = [this] {
        const int port = state_.link.portNumber;
        const QString device = link_->DevicePathFor(port);
        return device.isEmpty() ? QStringLiteral("COM%1").arg(port)
                                : QStringLiteral("COM%1 (%2)").arg(port).arg(device);
    };
    remoteControl_ = std::make_unique<RemoteControl>(remote);
    remoteHost_ = std::make_unique<RemoteHost>(*remoteControl_);
    remoteWindow_ = new RemoteWindow(*remoteHost_, main_.get());
    QObject::connect(m->action("RoomRemote1"), &QAction::triggered, remoteWindow_, &RemoteWindow::Open,
                     Qt::QueuedConnection);
    // Tools > "Venue...": a venue file's amplifiers and zones on the venue service's model.
    venueWindow_ = new VenueWindow(main_.get());
    QObject::connect(m->action("Venue1"), &QAction::triggered, venueWindow_, [this] {
        venueWindow_->show();
        venueWindow_->raise();
        venueWindow_->activateWindow();
    });
    // File > Import EQ...
    eqImport_ = new EqImportWindow(main_.get());
    main_->setEqImport([this](const QString &path, int channel) { ImportEq(path, channel); });

    if (!options_.deviceNote.isEmpty())
        main_->statusPanels()->setPanelText(1, options_.deviceNote);

    // The panel's blocks show their values (owned by the main window, which goes before the models).
    panelValues_ = new PanelValues(state_, *editorModels_, *peqModel_, *applier_, main_.get());
    QObject::connect(panelValues_, &PanelValues::valueChanged, panel,
                     [panel](int channel, PanelStage stage, const QString &text) {
                         panel->ShowValue(SignalFlowPanel::Channel(channel), SignalFlowPanel::Stage(int(stage)), text);
                     });
    QObject::connect(panelValues_, &PanelValues::curveChanged, panel,
                     [panel](int channel, const QList<QPointF> &points) {
                         panel->ShowCurve(SignalFlowPanel::Channel(channel), points);
                     });
    for (int channel : {kLeftChannel, kRightChannel}) {
        for (int stage = 0; stage < kPanelStageCount; ++stage)
            panel->ShowValue(SignalFlowPanel::Channel(channel), SignalFlowPanel::Stage(stage),
                             panelValues_->text(channel, PanelStage(stage)));
        panel->ShowCurve(SignalFlowPanel::Channel(channel), panelValues_->curve(channel));
    }

    // Linked channels: switched on the panel, done by the history when an edit is let go.
    channelLink_ = new ChannelLink(main_.get());
    QObject::connect(
        panel, &SignalFlowPanel::linkClicked, channelLink_,
        [this](SignalFlowPanel::Stage stage, bool linked) { channelLink_->SetLinked(PanelStage(int(stage)), linked); });
    QObject::connect(channelLink_, &ChannelLink::linkChanged, panel, [panel](PanelStage stage, bool linked) {
        panel->ShowLinked(SignalFlowPanel::Stage(int(stage)), linked);
    });

    // Undo, redo and Compare.
    editHistory_ = new EditHistory(state_, *editorModels_, *peqModel_, *applier_, *channelLink_, main_.get());
    editHistory_->SetModeChanger([editors](Mode mode) { return editors->RunModeChange(mode); });
    main_->setEditHistory(editHistory_);
    // The editor windows are modal: the main window's shortcuts do not reach them while one is
    // open. The same Undo and Redo actions, added to each, answer Ctrl+Z there too.
    for (QWidget *editor : std::initializer_list<QWidget *>{
             &editors->gain(kLeftChannel), &editors->gain(kRightChannel), &editors->delay(kLeftChannel),
             &editors->delay(kRightChannel), &editors->limiter(kLeftChannel), &editors->limiter(kRightChannel),
             &editors->crossover(kLeftChannel), &editors->crossover(kRightChannel), peqWindow_})
        editor->addActions({m->action("Undo1"), m->action("Redo1")});
    EditHistory *history = editHistory_;
    // A connection's read-out is the starting point, no step; the history is per amplifier.
    QObject::connect(connectController_.get(), &ConnectController::buttonsEnabled, history, [history](bool enabled) {
        if (!enabled)
            history->Hold();
    });
    QObject::connect(connectController_.get(), &ConnectController::finished, history, [this, history](bool online) {
        if (online)
            history->AmplifierConnected(
                QStringLiteral("COM%1 ID %2").arg(state_.link.portNumber).arg(state_.link.outFrame.address));
        else
            history->Settle();
    });
    QObject::connect(memory_.get(), &MemoryController::recalled, history,
                     [history](int slot) { history->Record(QStringLiteral("Recall Program %1").arg(slot)); });

    // The room remote's sign in the status bar.
    QObject::connect(remoteHost_.get(), &RemoteHost::runningChanged, m,
                     [this, m](bool running) { m->ShowRemoteState(running, remoteHost_->clientCount()); });
    QObject::connect(remoteHost_.get(), &RemoteHost::clientCountChanged, m,
                     [this, m](int pages) { m->ShowRemoteState(remoteHost_->isRunning(), pages); });
    QObject::connect(m, &MainWindow::remoteIndicatorClicked, remoteWindow_, &RemoteWindow::Open, Qt::QueuedConnection);

    // The Search window's list: the name each ID has in the device list, and for the amplifier
    // connected (or last connected, until a disconnect) its firmware, mode and running program.
    QObject::connect(connectController_.get(), &ConnectController::finished, m, [this](bool online) {
        if (online)
            connectedId_ = state_.link.outFrame.address;
    });
    QObject::connect(m, &MainWindow::disconnecting, m, [this] { connectedId_ = 0; });
    searchWindow_->SetDetails([this](int id) {
        FoundDetails details;
        for (const DeviceEntry &entry : deviceList_->list().Entries())
            if (entry.vi && entry.id == id) {
                details.name = entry.name;
                break;
            }
        if (id == connectedId_) {
            details.firmwareMajor = state_.firmwareMajor;
            details.firmwareMinor = state_.firmwareMinor;
            details.mode = static_cast<int>(state_.mode);
            details.program = state_.currentProgram;
        }
        return details;
    });
}

void Application::BackUpAll(const std::vector<int> &found)
{
    if (found.empty() || fleetWindow_->isVisible())
        return;
    static const QString kCaption = QStringLiteral("Back Up All");
    QWidget *over = searchWindow_->isVisible() ? static_cast<QWidget *>(searchWindow_) : main_.get();
    LinkState &s = state_.link;
    const bool connected = s.linkActive == kYes;
    if (connected) {
        const QMessageBox::StandardButton answer = main_->prompts().ask(
            over, QMessageBox::Question, kCaption,
            QStringLiteral("Back Up All connects to each amplifier found in turn and lets it go. ID %1, connected now, "
                           "is disconnected first. Go on?")
                .arg(s.outFrame.address),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    const QString folder =
        main_->prompts().chooseFolder(over, QStringLiteral("Back Up All: folder for the memory files"));
    if (folder.isEmpty())
        return;

    FleetBus bus;
    bus.port = QStringLiteral("COM%1").arg(s.portNumber);
    bus.device = link_->DevicePathFor(s.portNumber);
    for (int id : found)
        bus.amplifiers.push_back(FleetAddress{id, std::nullopt});
    FleetPlan plan;
    plan.buses.push_back(bus);
    // Earlier backups in the folder are written over only when the operator says so.
    if (const QStringList present = FleetBackupFilesPresent(plan, folder); !present.isEmpty()) {
        QStringList names;
        for (const QString &path : present)
            names << QFileInfo(path).fileName();
        const QMessageBox::StandardButton answer = main_->prompts().ask(
            over, QMessageBox::Warning, kCaption,
            QStringLiteral("%1 already hold%2 a backup: %3. Back Up All replaces %4 for each amplifier whose memory "
                           "arrives whole. Replace?")
                .arg(present.size() == 1 ? QStringLiteral("One file in %1").arg(folder)
                                         : QStringLiteral("%1 files in %2").arg(present.size()).arg(folder),
                     present.size() == 1 ? QStringLiteral("s") : QString(), names.join(QStringLiteral(", ")),
                     present.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    if (connected) {
        connectController_->Disconnect();
        searchController_->ConnectionEnded();
    }
    // The backup opens the port on a link of its own; the program's link lets go of it meanwhile.
    const bool wasOpen = link_->IsPortOpen();
    link_->ClosePort();
    FleetRunner runner(plan, FleetBackupFactory(plan, folder));
    QObject::connect(&runner, &FleetRunner::finished, fleetWindow_, [this, &runner, plan, folder] {
        fleetWindow_->AddNote(FleetBackupLeftovers(plan, folder, runner.Results()));
    });
    fleetWindow_->Present(runner, kCaption,
                          QStringLiteral("Backing up %1 amplifier%2 on %3 into %4")
                              .arg(found.size())
                              .arg(found.size() == 1 ? QString() : QStringLiteral("s"))
                              .arg(bus.port, folder));
    runner.Start();
    fleetWindow_->exec();
    // The window closes only once the run is over.
    if (wasOpen)
        link_->OpenPort();
}

void Application::ImportEq(const QString &path, int channel)
{
    const EqChannels which = channel == kEqChannelLeft    ? EqChannels::Left
                             : channel == kEqChannelRight ? EqChannels::Right
                                                          : EqChannels::Both;
    // The import edits the PEQ as its editor would, so only where the editor can be opened now:
    // not in a test mode (the panel's blocks are locked), not on the right channel while bridge
    // or mono hides it.
    SignalFlowPanel *panel = main_->signalFlow();
    for (const SignalFlowPanel::Channel side : {SignalFlowPanel::Channel::Left, SignalFlowPanel::Channel::Right}) {
        const bool chosen =
            side == SignalFlowPanel::Channel::Left ? which != EqChannels::Right : which != EqChannels::Left;
        if (chosen && !panel->IsReachable(side, SignalFlowPanel::Stage::Peq)) {
            main_->prompts().tell(
                main_.get(), QMessageBox::Warning, QStringLiteral("Import EQ"),
                QStringLiteral("The %1 PEQ cannot be edited now (its block in the main window is not "
                               "available). Nothing was changed or sent.")
                    .arg(EqChannelName(side == SignalFlowPanel::Channel::Left ? kLeftChannel : kRightChannel)));
            return;
        }
    }
    // The import is one step of the history, whatever it sends meanwhile.
    if (editHistory_)
        editHistory_->Hold();
    const EqImportOutcome outcome = ImportMeasuredEq(path, which, state_, *peqModel_);
    if (editHistory_) {
        if (outcome.ok())
            editHistory_->Record(QStringLiteral("Import EQ"));
        else
            editHistory_->Settle();
    }
    if (!outcome.ok()) {
        main_->prompts().tell(main_.get(), QMessageBox::Critical, QStringLiteral("Import EQ"),
                              outcome.error + QStringLiteral("\nNothing was changed or sent."));
        return;
    }
    eqImport_->ShowOutcome(outcome);
    eqImport_->open();
}

void Application::ShowMainWindow()
{
    main_->placeOnScreen();
    main_->showMaximized();
}

}  // namespace talvo
