#pragma once

#include "vm/VMController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace tide {

class CameraChooser;
class CommandButtons;
class FolderCommands;
class MainMenu;
class MainWindow;
class PhoneAccess;
class PinchingMachineView;
class ScreenCommands;
class StartScreen;
class StatusChips;
class TopBar;

// Builds and owns the program's one window around the machine controller and
// binds the two: the top bar with the status chips and the command buttons,
// the machine view, the start screen over it while no machine runs, and full
// screen. Each job of the window is a part of its own (chips, buttons, the
// camera chooser, phone access, the folder commands); this class builds them
// and wires them to the controller and to each other. Main thread only.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // When the window is shown. whileBuilding: an empty window is shown
    // first, and the window system maps it while the content is built; the
    // content is complete before the event loop can paint anything.
    enum class Showing { later, whileBuilding };
    // What the window shows until the controller's state first changes: the
    // start screen, or, for a machine that starts as soon as the window has
    // been seen, the starting look (the start screen would flash up for a
    // moment, and it costs the first picture three more fonts).
    enum class FirstLook { stopped, starting };

    // The window is built and centred; shown with Showing::whileBuilding,
    // else not yet. clock: where the running clock reads the time (tests
    // pass their own).
    explicit MainWindowController(VMController& controller, Clock clock = std::chrono::steady_clock::now,
                                  QObject* parent = nullptr, Showing showing = Showing::later,
                                  FirstLook firstLook = FirstLook::stopped);
    ~MainWindowController() override;

    VMController& controller() const { return controller_; }
    QWidget* window() const;

    // Shows the window and gives it the focus.
    void showWindow();
    // At launch: full screen when the settings fix no resolution.
    void showFullScreenIfWanted();
    // Gives the window the program's menus and their keys.
    void attachMenu(MainMenu& menu);

    // The commands behind the buttons.
    // Does nothing while the first start unpacks the system: the machine
    // starts by itself once the image is there.
    void startVM();
    void restartVM();
    void stopVM();
    void showSharedFolder();
    // Saves the guest's display into the shared folder's screenshots and
    // reports where, or why not.
    void saveScreenshot();
    void toggleFull();

    // The window's parts, for the window's commands and for tests.
    PinchingMachineView* machineView() const { return machineView_; }
    // Made when first needed: shown, asked for, or given a problem to show.
    StartScreen* startScreen();
    TopBar* bar() const { return bar_; }
    StatusChips& chips() const { return *chips_; }
    CommandButtons& buttons() const { return *buttons_; }
    CameraChooser& cameraChooser() const { return *cameraChooser_; }
    PhoneAccess& phone() const { return *phone_; }
    FolderCommands& folder() const { return *folder_; }
    // Show Screen on Phones and Record Screen, on the machine view's display.
    ScreenCommands* screenCommands() const { return screen_.get(); }

    VMState state() const { return state_; }

    // The first start's unpack, shown on the start screen: how much of the
    // compressed copy is done; then back to the facts.
    void showUnpacking(std::uint64_t consumed, std::uint64_t total);
    void endUnpacking();
    bool unpacking() const;

private:
    // The window's size for the settings, centred on its screen.
    void placeWindow();
    void buildContent(FirstLook firstLook);
    QWidget* buildBrand() const;
    void bindParts();
    void bindController();

    void update(VMState state);
    QString lastStartFacts() const;
    // Standard error and the start screen's problem line.
    void showProblem(const std::string& description);
    void portsReady(const std::optional<std::string>& lanAddress, const PortMap& ports);
    // The screen commands changed: the recording pill, the ports popup's
    // second code and the menu's check marks follow.
    void screenChanged();
    // "Record Screen" is offered while the machine runs and while it records.
    void menuFollowsScreen();

    VMController& controller_;
    Clock clock_;
    std::unique_ptr<MainWindow> window_;
    PinchingMachineView* machineView_ = nullptr;
    QStackedLayout* stage_ = nullptr; // the machine view, with the start screen above it
    StartScreen* startScreen_ = nullptr;
    TopBar* bar_ = nullptr;
    std::unique_ptr<StatusChips> chips_;
    std::unique_ptr<CommandButtons> buttons_;
    std::unique_ptr<CameraChooser> cameraChooser_;
    QPointer<VirtualMachine> machine_; // the controller's current machine
    VMState state_ = VMState::stopped;
    // After the window: both go first, while the window they work on exists.
    std::unique_ptr<PhoneAccess> phone_;
    std::unique_ptr<FolderCommands> folder_;
    MainMenu* menu_ = nullptr;
    // Last: it takes its pictures from the machine view, so it goes first.
    std::unique_ptr<ScreenCommands> screen_;
};

} // namespace tide
