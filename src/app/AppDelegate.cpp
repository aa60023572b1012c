#include "app/AppDelegate.h"

#include "base/Delay.h"
#include "base/DetachedJob.h"
#include "base/RateLimit.h"
#include "base/Report.h"
#include "capture/Film.h"
#include "capture/ReportedScreenshot.h"
#include "image/ImageUnpacker.h"
#include "image/SystemNote.h"
#include "screenview/ScreenCommands.h"
#include "ui/kit/Look.h"
#include "ui/window/FirstPaint.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <filesystem>

namespace tide {

namespace fs = std::filesystem;

namespace {

// Only the compressed copy of the system is there: the first start unpacks it.
bool needsUnpacking(const VMSettings& settings)
{
    std::error_code ignored;
    return !fs::exists(settings.imageURL, ignored) && fs::exists(settings.compressedImageURL(), ignored);
}

} // namespace

AppDelegate::AppDelegate(std::vector<std::string> arguments, MachineBackend backend, QObject* parent)
    : QObject(parent)
    , exitApplication([] { QCoreApplication::exit(0); })
    , unpackImage([](const fs::path& source, const fs::path& target, const ImageUnpacker::InputProgress& input) {
        return ImageUnpacker::unpack(source, target, {}, input);
    })
    , arguments_(std::move(arguments))
    , backend_(std::move(backend))
{
    // Closing the window is a quit request like any other: it goes through
    // terminate(), which may stop the machine first.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        gui->setQuitOnLastWindowClosed(false);
        connect(gui, &QGuiApplication::lastWindowClosed, this, &AppDelegate::terminate);
    }
}

AppDelegate::~AppDelegate() = default;

std::vector<std::string> AppDelegate::argumentsOf(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void AppDelegate::applicationDidFinishLaunching()
{
    installMainMenu();
    installLook();

    // Settings first: unknown-option messages reach standard error before
    // any report line.
    VMSettings settings = VMSettings::fromCommandLine(arguments_);
    settings_ = settings;

    controller_ = std::make_unique<VMController>(settings, backend_);
    createWindow();

    writeSettingsReport(settings);
    // The window first: the machine's start (host checks, the sound server,
    // the variable store, QEMU) would keep it from being seen. The steps keep
    // their order, so the quit timer still counts from the start's decision.
    const auto rest = [this, settings] {
        // A quit asked for before the window was seen starts nothing.
        if (terminationReplied_ || terminationDeferred_)
            return;
        // The menus are not seen before a click or a chord, and finding
        // where the desktop shows them asks it (and loads image plugins).
        if (mainMenu_ && windowController_)
            windowController_->attachMenu(*mainMenu_);
        installApplicationIcon();
        if (settings.phoneView && windowController_)
            windowController_->screenCommands()->showOnPhones(true);
        unpackOrStart(settings);
        armCaptures(settings);
        armQuitTimer(settings);
        launched_ = true;
        emit launchFinished();
    };
    if (QWidget* window = windowController_ ? windowController_->window() : nullptr)
        FirstPaint::then(*window, rest);
    else
        rest();
}

void AppDelegate::installMainMenu()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    mainMenu_ = std::make_unique<MainMenu>();
    connect(mainMenu_->quitAction(), &QAction::triggered, this, &AppDelegate::terminate);
    connect(mainMenu_->startAction(), &QAction::triggered, this, &AppDelegate::startMachine);
    connect(mainMenu_->restartAction(), &QAction::triggered, this, &AppDelegate::restartMachine);
    connect(mainMenu_->stopAction(), &QAction::triggered, this, &AppDelegate::stopMachine);
    connect(mainMenu_->fullScreenAction(), &QAction::triggered, this, [this] {
        if (windowController_)
            windowController_->toggleFull();
    });
    connect(mainMenu_->phoneViewAction(), &QAction::triggered, this, [this](bool on) {
        if (windowController_)
            windowController_->screenCommands()->showOnPhones(on);
    });
    connect(mainMenu_->recordAction(), &QAction::triggered, this, [this] {
        if (windowController_)
            windowController_->screenCommands()->toggleRecording();
    });
}

void AppDelegate::startMachine()
{
    if (windowController_)
        windowController_->startVM();
}

void AppDelegate::restartMachine()
{
    if (windowController_)
        windowController_->restartVM();
}

void AppDelegate::stopMachine()
{
    if (windowController_)
        windowController_->stopVM();
}

void AppDelegate::createWindow()
{
    // Widgets need a QApplication; without one (a core-only host) the errors
    // still reach standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        controller_->onError = [](const VMError& error) { reportError("error: " + errorDescription(error)); };
        return;
    }
    // Shown first: the window system maps it while its content is built.
    // The machine starts right after the first picture unless the system
    // must be unpacked first, which the start screen shows.
    windowController_ = std::make_unique<MainWindowController>(
        *controller_, std::chrono::steady_clock::now, nullptr, MainWindowController::Showing::whileBuilding,
        needsUnpacking(*settings_) ? MainWindowController::FirstLook::stopped
                                  : MainWindowController::FirstLook::starting);
    windowController_->showFullScreenIfWanted();
}

void AppDelegate::setWindowTitle(const QString& title)
{
    if (windowController_ && windowController_->window())
        windowController_->window()->setWindowTitle(title);
}

void AppDelegate::installLook()
{
    // After the menus, which keep the desktop's colours; widgets need a QApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        Look::setApplicationPalette();
    // Named before the window exists: Wayland takes the name from a new window.
    // Docks and task switchers find the installed icon for the window by it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopFileName));
}

void AppDelegate::installApplicationIcon()
{
    // The drawing itself, so every size the desktop asks for is sharp; drawn
    // after the window's first paint, which it would delay.
    QApplication::setWindowIcon(Look::appIcon().toIcon());
}

void AppDelegate::writeSettingsReport(const VMSettings& settings)
{
    report("image " + settings.imageURL.string());
    report("serial log " + settings.serialLogURL.string());
    report(std::string(sharedFolderName) + " "
           + (settings.sharedFolderURL ? settings.sharedFolderURL->string() : std::string("none")));
}

void AppDelegate::unpackOrStart(const VMSettings& settings)
{
    if (!needsUnpacking(settings)) {
        controller_->start();
        return;
    }
    const fs::path image = settings.imageURL;
    const fs::path compressed = settings.compressedImageURL();
    std::error_code ignored;
    // First start: only the compressed copy ships. The machine starts
    // whatever the unpack's outcome; a still missing image fails the start
    // with its own message.
    setWindowTitle(QString::fromUtf8("TIDEmakers OS \u2013 unpacking the system (first start) \u2026"));
    unpacking_ = true;
    if (windowController_) {
        const std::uintmax_t size = fs::file_size(compressed, ignored);
        windowController_->showUnpacking(0, ignored ? 0 : size);
    }
    runDetached<bool>(
        this,
        [this, compressed, image, unpack = unpackImage](const PostToReceiver& post) {
            // Runs for every 8 MiB of output; the main thread hears of it a
            // few times a second.
            RateLimit limit(unpackProgressInterval);
            const ImageUnpacker::InputProgress input = [&](std::uint64_t consumed, std::uint64_t total) {
                if (limit.due())
                    // Queued to this object, so dropped once it is gone.
                    post([this, consumed, total] { unpackProgress(consumed, total); });
            };
            const bool unpacked = unpack(compressed, image, input);
            if (unpacked)
                copySystemNote(compressed, image);
            return unpacked;
        },
        [this](bool unpacked) {
            unpacking_ = false;
            if (windowController_)
                windowController_->endUnpacking();
            report(std::string("image unpacked: ") + (unpacked ? "true" : "false"));
            setWindowTitle(QStringLiteral("TIDEmakers OS"));
            controller_->start();
        });
}

void AppDelegate::armCaptures(const VMSettings& settings)
{
    // Both count from here, not from the machine's start: while the image
    // is unpacked they show the start screen.
    runAfter(delayFor(settings.screenshotAfter), this, [this] { saveScreenshot(); });
    if (settings.filmFolder)
        Film::arm(this, *settings.filmFolder, [this]() -> QWidget* {
            return windowController_ ? windowController_->window() : nullptr;
        });
}

void AppDelegate::saveScreenshot()
{
    QWidget* window = windowController_ ? windowController_->window() : nullptr;
    if (!window || !controller_)
        return;
    saveScreenshotReporting(*window, controller_->settings.screenshotURL, std::nullopt);
}

void AppDelegate::unpackProgress(std::uint64_t consumed, std::uint64_t total)
{
    if (!unpacking_)
        return;
    if (windowController_)
        windowController_->showUnpacking(consumed, total);
    emit unpackProgressed(consumed, total);
}

void AppDelegate::armQuitTimer(const VMSettings& settings)
{
    if (!settings.quitAfter)
        return;
    runAfter(delayFor(*settings.quitAfter), this, [this] { terminate(); });
}

void AppDelegate::terminate()
{
    // One quit at a time: a request while the machine is being stopped for an
    // earlier one changes nothing.
    if (terminationReplied_ || terminationDeferred_)
        return;
    if (applicationShouldTerminate() == TerminateReply::Later) {
        terminationDeferred_ = true;
        return;
    }
    terminationReplied_ = true;
    exitApplication();
}

void AppDelegate::quitOnSignal()
{
    if (terminationDeferred_)
        finishTermination();
    else
        terminate();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    VirtualMachine* machine = controller_ ? controller_->machine() : nullptr;
    if (!machine || !machine->canStop())
        return TerminateReply::Now;
    QPointer<AppDelegate> self(this);
    controller_->stop([self] {
        if (self)
            self->finishTermination();
    });
    runAfter(quitTimeout, this, [this] { finishTermination(); });
    return TerminateReply::Later;
}

int AppDelegate::exitStatus() const
{
    return controller_ && controller_->state() == VMState::failed ? 1 : 0;
}

void AppDelegate::finishTermination()
{
    if (terminationReplied_)
        return;
    terminationReplied_ = true;
    exitApplication();
}

} // namespace tide
