#include "forward/PortChoice.h"
#include "screenview/HttpProbe.h"
#include "screenview/ScreenView.h"
#include "screenview/ViewServer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

using namespace tide;
using namespace tide::test;

namespace {

// A guest display of two colours, red above and blue below; every picture
// it gives is new unless told to stand still.
struct FakeDisplay {
    QImage image = [] {
        QImage picture(640, 400, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 640, 200, QColor(220, 30, 30));
        painter.fillRect(0, 200, 640, 200, QColor(30, 30, 220));
        return picture;
    }();
    std::uint64_t serial = 0;
    bool still = false;
    int asked = 0;

    DisplayPictures pictures()
    {
        return [this] {
            ++asked;
            if (!still)
                ++serial;
            return DisplayPicture{image, serial};
        };
    }
};

// Turns the view on and waits until it listens; false when it failed.
bool turnOn(ScreenView& view)
{
    std::optional<ScreenViewFailure> failure;
    view.onFailed = [&](ScreenViewFailure f) { failure = f; };
    view.start();
    return waitFor([&] { return view.port() || failure; }) && view.port();
}

std::string pagePath(const ScreenView& view)
{
    return "/" + view.secret() + "/";
}

// Runs a program and tells whether it ended well.
// As many viewers as the view lets watch, each asking for the stream.
std::vector<std::unique_ptr<StreamWatcher>> watchersInEveryPlace(const ScreenView& view)
{
    std::vector<std::unique_ptr<StreamWatcher>> watchers;
    for (int i = 0; i < ViewServer::maxViewers; ++i)
        watchers.push_back(std::make_unique<StreamWatcher>(*view.port(), pagePath(view) + "stream"));
    return watchers;
}

bool run(const QString& program, const QStringList& arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Set for the run of this program inside its own network.
constexpr const char* ownNetworkVariable = "TM_SCREENVIEW_OWN_NETWORK";

} // namespace

TEST(ScreenView, answersEveryRequestWithoutTheSecretWithTheSame404)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    const std::string secret = view.secret();
    std::string wrong = secret;
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    for (const std::string& path : {std::string("/"), std::string("/stream"), "/" + wrong + "/", "/" + wrong + "/stream",
                                    "/" + secret.substr(0, 31) + "/", std::string("/favicon.ico"),
                                    "/" + secret + "/../"}) {
        const HttpAnswer answer = httpGet(*view.port(), path);
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_EQ(answer.body, "Not Found\n") << path;
        EXPECT_TRUE(answer.header("Server").isEmpty()) << path;
    }
    // Other methods on the right path learn nothing more either.
    EXPECT_EQ(httpGet(*view.port(), pagePath(view), "POST").status, 404);
    // Nor does a request to change protocols.
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    EXPECT_EQ(httpGet(*view.port(), "/", "GET", 5000, upgrade).status, 404);

    const HttpAnswer page = httpGet(*view.port(), pagePath(view));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains(QByteArray::fromStdString("/" + secret + "/stream")));
    EXPECT_TRUE(page.header("Content-Security-Policy").startsWith("default-src 'none'"));
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
}

TEST(ScreenView, streamsTheDisplayAsJpegPicturesUntilTurnedOff)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    const std::uint16_t port = *view.port();
    StreamWatcher watcher(port, pagePath(view) + "stream");
    ASSERT_TRUE(waitFor([&] { return watcher.pictures().size() >= 3; }));
    EXPECT_EQ(watcher.status(), 200);
    EXPECT_EQ(view.viewers(), 1);

    const QImage first = QImage::fromData(watcher.pictures().front(), "JPEG");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(640, 400));
    const QColor top = first.pixelColor(320, 100), bottom = first.pixelColor(320, 300);
    EXPECT_GT(top.red(), 180);
    EXPECT_LT(top.blue(), 80);
    EXPECT_GT(bottom.blue(), 180);
    EXPECT_LT(bottom.red(), 80);

    view.stop();
    EXPECT_TRUE(waitFor([&] { return watcher.ended(); }, 5000));
    EXPECT_FALSE(view.link());
    // Nothing answers any more, with or without the old secret.
    EXPECT_TRUE(waitFor([&] { return !httpGet(port, "/", "GET", 2000).connected; }, 5000));
}

TEST(ScreenView, takesNoPictureWhileNobodyWatchesAndNoneTwiceOfAStillDisplay)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    QTest::qWait(4 * ScreenView::picturePeriod.count());
    EXPECT_EQ(display.asked, 0);

    display.serial = 7;
    display.still = true;
    auto watcher = std::make_unique<StreamWatcher>(*view.port(), pagePath(view) + "stream");
    ASSERT_TRUE(waitFor([&] { return watcher->pictures().size() == 1; }));
    QTest::qWait(5 * ScreenView::picturePeriod.count());
    EXPECT_GT(display.asked, 1);
    EXPECT_EQ(watcher->pictures().size(), 1u); // a still display is sent once

    // A second viewer gets the picture the first has, without a new encoding.
    StreamWatcher second(*view.port(), pagePath(view) + "stream");
    ASSERT_TRUE(waitFor([&] { return second.pictures().size() == 1; }));
    EXPECT_EQ(second.pictures().front(), watcher->pictures().front());
    second.close();
    watcher->close();
    ASSERT_TRUE(waitFor([&] { return view.viewers() == 0; }));
    const int asked = display.asked;
    QTest::qWait(4 * ScreenView::picturePeriod.count());
    EXPECT_EQ(display.asked, asked);
}

TEST(ScreenView, letsSixteenWatchAndTurnsTheSeventeenthAway)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    const std::vector<std::unique_ptr<StreamWatcher>> watchers = watchersInEveryPlace(view);
    ASSERT_TRUE(waitFor([&] { return view.viewers() == ViewServer::maxViewers; }));
    const HttpAnswer turnedAway = httpGet(*view.port(), pagePath(view) + "stream");
    EXPECT_EQ(turnedAway.status, 503);
    // One leaves, and there is room again.
    watchers.front()->close();
    ASSERT_TRUE(waitFor([&] { return view.viewers() == ViewServer::maxViewers - 1; }));
    StreamWatcher late(*view.port(), pagePath(view) + "stream");
    EXPECT_TRUE(waitFor([&] { return late.pictures().size() >= 1; }));
    EXPECT_EQ(late.status(), 200);
}

TEST(ScreenView, mintsANewSecretEachTimeItIsTurnedOn)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    const std::string first = view.secret();
    const std::uint16_t firstPort = *view.port();
    view.stop();
    ASSERT_TRUE(turnOn(view));
    EXPECT_NE(view.secret(), first);
    EXPECT_EQ(view.secret().size(), 32u);
    EXPECT_EQ(httpGet(*view.port(), "/" + first + "/").status, 404);
    EXPECT_EQ(httpGet(*view.port(), pagePath(view)).status, 200);
    EXPECT_EQ(*view.port(), firstPort);
}

TEST(ScreenView, movesTenThousandUpWhenItsPortIsTakenAndFailsWhenBothAre)
{
    // What the machine allows decides what to expect: another program may
    // hold either port already.
    QTcpServer holder;
    const bool held = holder.listen(QHostAddress::Any, ScreenView::preferredPort);
    QTcpServer probe;
    const bool fallbackFree = probe.listen(QHostAddress::Any, fallbackPort(ScreenView::preferredPort));
    probe.close();

    FakeDisplay display;
    ScreenView view(display.pictures());
    std::optional<ScreenViewFailure> failure;
    view.onFailed = [&](ScreenViewFailure f) { failure = f; };
    view.start();
    ASSERT_TRUE(waitFor([&] { return view.port() || failure; }));
    if (fallbackFree) {
        ASSERT_TRUE(view.port());
        EXPECT_EQ(*view.port(), 18080);
        EXPECT_NE(view.link()->find(":18080/" + view.secret() + "/"), std::string::npos);
    } else {
        EXPECT_EQ(failure, ScreenViewFailure::noPort);
        EXPECT_FALSE(view.isOn());
    }
    (void)held;
}

TEST(ScreenView, boundsTheConnectionsItHoldsOpen)
{
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    // Connections that never ask for anything hold every place...
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < ViewServer::maxConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), *view.port());
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(idle.begin(), idle.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    }));
    QTest::qWait(200);
    // ...so one more is closed before it is answered...
    EXPECT_EQ(httpGet(*view.port(), pagePath(view), "GET", 3000).status, 0);
    // ...until they go.
    idle.clear();
    EXPECT_TRUE(waitFor([&] { return httpGet(*view.port(), pagePath(view), "GET", 3000).status == 200; }, 5000));
}

// Phones that vanish without a word, on a still screen: their loopback goes
// down under them, so nothing they were sent is answered. Needs a network of
// its own to do that in: the test below runs it in an unprivileged user and
// network namespace.
TEST(ScreenView, DISABLED_givesThePlacesOfVanishedPhonesBackOnAStillScreen)
{
    if (!qEnvironmentVariableIsSet(ownNetworkVariable))
        GTEST_SKIP() << "takes the loopback down: only in a network of its own";
    ASSERT_TRUE(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    FakeDisplay display;
    ScreenView view(display.pictures());
    ASSERT_TRUE(turnOn(view));
    const std::vector<std::unique_ptr<StreamWatcher>> watchers = watchersInEveryPlace(view);
    ASSERT_TRUE(waitFor([&] {
        return view.viewers() == ViewServer::maxViewers &&
               std::all_of(watchers.begin(), watchers.end(), [](const auto& w) { return !w->pictures().empty(); });
    }));
    EXPECT_EQ(httpGet(*view.port(), pagePath(view) + "stream").status, 503);
    // From now on nothing is sent that could find the phones out.
    display.still = true;
    QTest::qWait(1000);

    ASSERT_TRUE(run(QStringLiteral("ip"), {"link", "set", "lo", "down"}));
    const auto gone = std::chrono::steady_clock::now();
    // Without probes the places would be held for many minutes.
    EXPECT_TRUE(waitFor([&] { return view.viewers() == 0; }, 90'000));
    std::cout << "vanished phones let go after "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - gone).count()
              << " s\n";

    ASSERT_TRUE(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
    StreamWatcher back(*view.port(), pagePath(view) + "stream");
    EXPECT_TRUE(waitFor([&] { return back.pictures().size() >= 1; }));
    EXPECT_EQ(back.status(), 200);
    EXPECT_EQ(view.viewers(), 1);
}

TEST(ScreenView, givesThePlacesOfVanishedPhonesBack)
{
    // Whether this machine lets a user have a network of their own decides
    // whether the phones can be made to vanish for real.
    if (!run(QStringLiteral("unshare"), {"-rn", "ip", "link", "set", "lo", "up"}))
        GTEST_SKIP() << "no unprivileged user and network namespaces (unshare -rn) or no ip(8) here";
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ownNetworkVariable), QStringLiteral("1"));
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
                 {"-rn", QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=ScreenView.DISABLED_givesThePlacesOfVanishedPhonesBackOnAStillScreen"});
    ASSERT_TRUE(inside.waitForFinished(150'000));
    const QByteArray output = inside.readAll();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    const qsizetype said = output.indexOf("vanished phones");
    if (said >= 0)
        std::cout << output.mid(said, output.indexOf('\n', said) + 1 - said).toStdString();
}
