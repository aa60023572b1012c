// The window on a real X server with a window manager: its size, full screen,
// moving and resizing by its own strip and edges, driven by real X input.
#include "ShownWindow.h"
#include "WindowHarness.h"

#include "support/ProcessRun.h"
#include "ui/kit/DrawnButton.h"
#include "ui/kit/Pill.h"
#include "ui/kit/SymbolButton.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PinchingMachineView.h"
#include "ui/window/StartScreen.h"
#include "ui/window/TopBar.h"
#include "ui/window/WindowButtons.h"
#include "ui/window/WindowGeometry.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tide {
namespace {

using namespace std::chrono_literals;
using test::runUntil;
using test::WindowHarness;

// The waits below bound a hang on a busy machine; they measure nothing.

// Real X input (XTEST), as a person makes it.
void xdotool(const std::vector<std::string>& arguments)
{
    const auto result = test::runProcess("xdotool", arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Let the window see each step before the next: a press must have started
    // the window manager's move or resize before the pointer moves on.
    test::runFor(300ms);
}

std::vector<std::string> at(QPoint global)
{
    // No --sync: it would wait for good when the pointer is there already.
    return {"mousemove", std::to_string(global.x()), std::to_string(global.y())};
}

class WindowOnDesktop : public ::testing::Test {
protected:
    void open(std::optional<PixelSize> resolution, bool everything = false)
    {
        harness.reset(); // one window, and one private settings folder, at a time
        harness = std::make_unique<WindowHarness>([&](VMSettings& s) {
            s.resolution = resolution;
            s.forward = true; // as the program's defaults have it
            if (everything) {
                s.sharedFolderURL = std::filesystem::temp_directory_path() / "tm-window-shared"; // never made
                s.camera = s.microphone = s.forward = true;
            }
        });
        controller().showWindow();
        ASSERT_TRUE(test::waitForShown(window()));
        ASSERT_TRUE(runUntil([&] { return window().isActiveWindow(); }, 60s));
    }
    MainWindowController& controller() { return *harness->window; }
    MainWindow& window() { return static_cast<MainWindow&>(*controller().window()); }
    QPoint strip(QPoint inside) { return controller().bar()->mapToGlobal(inside); }
    // Where a view lies in the window.
    QRect placeOf(QWidget* view) { return QRect(view->mapTo(&window(), QPoint()), view->size()); }

    std::unique_ptr<WindowHarness> harness;
};

TEST_F(WindowOnDesktop, theMachineViewGetsTheGuestDisplaySizeBelowTheStrip)
{
    struct Case {
        std::optional<PixelSize> resolution;
        QSize window;
    };
    const Case cases[] = {{std::nullopt, {1280, 852}}, {PixelSize{1920, 1080}, {1920, 1132}}};
    for (const Case& c : cases) {
        open(c.resolution);
        const QSize available = window().screen()->availableGeometry().size();
        const QSize guest = guestDisplaySize(c.resolution);
        // A smaller screen than this test's gets the largest window that fits.
        const QSize expected = windowContentSize(guest, available);
        if (available.height() >= c.window.height()) {
            EXPECT_EQ(expected, c.window);
        }
        EXPECT_TRUE(runUntil([&] { return window().size() == expected; }, 20s)) << window().width() << "x"
                                                                                  << window().height();
        EXPECT_EQ(controller().bar()->geometry(), QRect(0, 0, expected.width(), 52));
        EXPECT_EQ(placeOf(controller().machineView()), QRect(0, 52, expected.width(), expected.height() - 52));
        EXPECT_EQ(placeOf(controller().startScreen()), placeOf(controller().machineView()));
    }
}

// What the window shows at the moment of its first paint, in window coordinates.
struct FirstPicture {
    bool painted = false;
    std::map<QString, QRect> shown; // visible parts by name
};

// Notes, at the first paint of any part of a program window, which parts are
// visible and where.
class FirstPictureWatch : public QObject {
public:
    FirstPictureWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstPictureWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    FirstPicture seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* window = widget ? qobject_cast<MainWindow*>(widget->window()) : nullptr;
        if (event->type() == QEvent::Paint && window && !seen.painted) {
            seen.painted = true;
            seen.shown = visibleParts(*window);
        }
        return false;
    }

public:
    static std::map<QString, QRect> visibleParts(MainWindow& window)
    {
        std::map<QString, QRect> parts;
        const auto note = [&](const QString& name, QWidget* part) {
            if (part && part->isVisibleTo(&window))
                parts[name] = QRect(part->mapTo(&window, QPoint()), part->size());
        };
        note("strip", window.bar());
        note("start screen", window.findChild<StartScreen*>());
        for (Pill* pill : window.findChildren<Pill*>())
            note("pill " + pill->text(), pill);
        for (SymbolButton* button : window.findChildren<SymbolButton*>())
            note("button " + button->toolTip(), button);
        return parts;
    }
};

TEST_F(WindowOnDesktop, aWindowShownBeforeItsContentIsBuiltPaintsAllOfItFirstTime)
{
    FirstPictureWatch watch;
    harness = std::make_unique<WindowHarness>(
        [](VMSettings& s) {
            s.resolution = PixelSize{1280, 800};
            s.forward = true;
        },
        true, MainWindowController::Showing::whileBuilding);
    ASSERT_FALSE(watch.seen.painted) << "painted before its content was there";
    ASSERT_TRUE(test::waitForShown(window()));
    ASSERT_TRUE(runUntil([&] { return watch.seen.painted; }, 20s));
    ASSERT_TRUE(runUntil([&] { return window().size() == QSize(1280, 852); }, 20s));
    test::runFor(300ms); // any layout still to come

    const std::map<QString, QRect> now = FirstPictureWatch::visibleParts(window());
    EXPECT_TRUE(now.count("strip") && now.count("start screen") && now.count("pill Stopped"));
    EXPECT_EQ(watch.seen.shown, now) << "the first paint showed other parts, or in other places, than stay";
}

TEST_F(WindowOnDesktop, aMachineThatStartsAtOnceIsSeenStartingFromTheFirstPaint)
{
    FirstPictureWatch watch;
    harness = std::make_unique<WindowHarness>(
        [](VMSettings& s) { s.resolution = PixelSize{1280, 800}; }, true,
        MainWindowController::Showing::whileBuilding, MainWindowController::FirstLook::starting);
    ASSERT_TRUE(test::waitForShown(window()));
    ASSERT_TRUE(runUntil([&] { return watch.seen.painted; }, 20s));
    ASSERT_TRUE(runUntil([&] { return window().size() == QSize(1280, 852); }, 20s));
    test::runFor(300ms);
    // No start screen and no Start button before the start: what the start then shows, unchanged.
    EXPECT_FALSE(watch.seen.shown.count("start screen"));
    EXPECT_TRUE(watch.seen.shown.count("pill Starting"));
    harness->controller->start();
    test::runFor(300ms);
    EXPECT_EQ(harness->window->state(), VMState::starting);
    EXPECT_EQ(watch.seen.shown, FirstPictureWatch::visibleParts(window()));

    // A start that fails brings the start screen over the whole stage, above the machine view.
    harness->machine().finishStart(MachineError{"QEMU said no"});
    test::runFor(300ms);
    const std::map<QString, QRect> failed = FirstPictureWatch::visibleParts(window());
    ASSERT_TRUE(failed.count("start screen"));
    EXPECT_EQ(failed.at("start screen"), QRect(0, Strip::height, 1280, 800));
    bool onTop = false;
    for (QWidget* w = window().childAt(failed.at("start screen").center()); w; w = w->parentWidget())
        onTop = onTop || qobject_cast<StartScreen*>(w);
    EXPECT_TRUE(onTop) << "the machine view covers the start screen";
    // The Stop button, focused while starting, went: no other button rings as if tabbed to.
    for (DrawnButton* button : window().findChildren<DrawnButton*>())
        EXPECT_FALSE(button->showsFocusRing()) << button->toolTip().toStdString();
}

TEST_F(WindowOnDesktop, theLeastSizeIsTheSameWhicheverLookTheWindowOpensWith)
{
    const auto leastSize = [&](MainWindowController::FirstLook look) {
        harness.reset();
        harness = std::make_unique<WindowHarness>([](VMSettings& s) { s.resolution = PixelSize{1280, 800}; },
                                                  true, MainWindowController::Showing::whileBuilding, look);
        EXPECT_TRUE(test::waitForShown(window()));
        test::runFor(300ms); // the first paint, and what follows it
        return window().minimumSize();
    };
    const QSize stopped = leastSize(MainWindowController::FirstLook::stopped);
    EXPECT_GT(stopped.width(), 0);
    EXPECT_EQ(leastSize(MainWindowController::FirstLook::starting), stopped);
}

TEST_F(WindowOnDesktop, theStripKeepsItsGroupsApartAndCentresTheStatusWhereThereIsRoom)
{
    struct Case {
        PixelSize resolution;
        bool everything;
        const char* picture;
    };
    const Case cases[] = {{{1280, 800}, false, "window-strip.png"},
                          {{1280, 800}, true, "window-strip-all.png"},
                          {{1024, 768}, true, "window-strip-narrow.png"},
                          {{1024, 768}, false, "window-strip-1024.png"},
                          {{800, 600}, true, "window-strip-800-all.png"},
                          {{800, 600}, false, "window-strip-800.png"}};
    for (const Case& c : cases) {
        open(c.resolution, c.everything);
        // Running, with the phone address known: the widest texts the pills get.
        harness->run();
        harness->controller->onPorts(std::string("192.168.178.123"), PortMap{{443, 8443}, {80, 8080}});
        test::runFor(300ms);
        TopBar& bar = *controller().bar();
        const QRect brand = placeOf(bar.brand());
        // The status group shows whole: pills that do not fit are hidden, not cut.
        const QRect status = placeOf(bar.status());
        EXPECT_EQ(placeOf(bar.status()->parentWidget()), status) << c.picture;
        const QRect buttons = placeOf(bar.buttons());
        // The phone address stays at every width.
        EXPECT_FALSE(controller().chips().portsChip()->isHidden()) << c.picture;
        // The buttons stay whole at the right, whatever the status group needs.
        EXPECT_EQ(brand.left(), Strip::brandInset);
        EXPECT_GE(status.left(), brand.right() + 1 + Strip::groupGap) << c.picture;
        EXPECT_LE(status.right() + 1 + Strip::groupGap, buttons.left()) << c.picture;
        EXPECT_EQ(buttons.right() + 1, bar.width() - Strip::buttonsInset) << c.picture;
        EXPECT_EQ(buttons.width(), bar.buttons()->sizeHint().width()) << c.picture;
        // Centred where that leaves the gaps; else next to the brand.
        const int wanted = bar.status()->sizeHint().width();
        EXPECT_EQ(status.width(), wanted) << c.picture;
        const int centred = (bar.width() - wanted) / 2;
        if (centred >= brand.right() + 1 + Strip::groupGap && centred + wanted + Strip::groupGap <= buttons.left()) {
            EXPECT_EQ(status.left(), centred) << c.picture;
        } else {
            EXPECT_EQ(status.left(), brand.right() + 1 + Strip::groupGap) << c.picture;
        }
        window().grab().save(QString::fromStdString(test::buildDir() + "/" + c.picture));
    }
}

TEST_F(WindowOnDesktop, fullScreenGivesTheGuestTheWholeScreenAndTheTopEdgeShowsTheStrip)
{
    open(PixelSize{1280, 800});
    const QRect screen = window().screen()->geometry();
    controller().buttons().fullButton()->click();
    ASSERT_TRUE(runUntil([&] { return window().geometry() == screen; }, 30s)) << window().width();
    EXPECT_TRUE(controller().bar()->isHidden());
    EXPECT_TRUE(runUntil([&] { return placeOf(controller().machineView()) == QRect(QPoint(), screen.size()); }, 20s));

    // Resting the pointer on the top row brings the strip over the guest;
    // leaving it takes it away.
    xdotool(at(screen.topLeft() + QPoint(screen.width() / 2, 0)));
    EXPECT_TRUE(runUntil([&] { return window().stripRevealed(); }, 20s));
    EXPECT_EQ(placeOf(controller().machineView()).top(), 0); // over the guest, not pushing it
    window().grab().save(QString::fromStdString(test::buildDir() + "/window-full-screen-strip.png"));
    xdotool(at(screen.topLeft() + QPoint(screen.width() / 2, 400)));
    EXPECT_TRUE(runUntil([&] { return !window().stripRevealed(); }, 20s));

    controller().toggleFull();
    ASSERT_TRUE(runUntil([&] { return window().size() == QSize(1280, 852); }, 30s));
    EXPECT_FALSE(controller().bar()->isHidden());
    EXPECT_EQ(placeOf(controller().machineView()), QRect(0, 52, 1280, 800));
}

TEST_F(WindowOnDesktop, theStripMovesTheWindowAndADoubleClickMaximisesIt)
{
    open(PixelSize{1024, 768});
    // A spot of the strip between the brand and the status group.
    const QPoint grip(Strip::brandInset + controller().bar()->width() / 8, 10);
    const QPoint before = window().pos();
    xdotool(at(strip(grip)));
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "--sync", "60", "40"});
    xdotool({"mousemove_relative", "--sync", "40", "20"});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(runUntil([&] { return window().pos() == before + QPoint(100, 60); }, 20s))
        << window().pos().x() << "," << window().pos().y();

    xdotool(at(strip(grip)));
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(runUntil([&] { return window().isMaximized(); }, 20s));
    controller().bar()->windowButtons()->button(WindowButton::Role::maximise)->click();
    EXPECT_TRUE(runUntil([&] { return !window().isMaximized() && window().size() == QSize(1024, 820); }, 20s));
}

TEST_F(WindowOnDesktop, theEdgesResizeTheWindowButNeverBelowTheViewsLeastHeight)
{
    open(PixelSize{1024, 768});
    const QRect frame = window().geometry();
    xdotool(at(frame.topLeft() + QPoint(frame.width() - 1, frame.height() / 2)));
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "--sync", "--", "-200", "0"});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(runUntil([&] { return window().width() == frame.width() - 200; }, 20s)) << window().width();

    xdotool(at(window().geometry().bottomLeft() + QPoint(window().width() / 2, 0)));
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "--sync", "--", "0", "-700"});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(runUntil([&] { return window().height() == 52 + minMachineViewHeight; }, 20s)) << window().height();
    EXPECT_EQ(controller().machineView()->height(), minMachineViewHeight);
}

TEST_F(WindowOnDesktop, theWindowsOwnButtonsMinimiseAndClose)
{
    open(PixelSize{1024, 768});
    controller().bar()->windowButtons()->button(WindowButton::Role::minimise)->click();
    EXPECT_TRUE(runUntil([&] { return window().isMinimized(); }, 20s));
    window().showNormal();
    ASSERT_TRUE(runUntil([&] { return window().isVisible() && !window().isMinimized(); }, 20s));
    controller().bar()->windowButtons()->button(WindowButton::Role::close)->click();
    EXPECT_TRUE(runUntil([&] { return !window().isVisible(); }, 20s));
}

} // namespace
} // namespace tide
