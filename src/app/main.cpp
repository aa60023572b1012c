#include "app/AppDelegate.h"
#include "app/FontWarmup.h"
#include "app/QuitSignals.h"
#include "settings/CommandLine.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    // Report lines must reach a pipe as soon as their line feed is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Answered before any window system is needed, and nothing else happens.
    if (const auto request = tide::infoRequest(tide::AppDelegate::argumentsOf(argc, argv))) {
        std::fputs(tide::infoText(*request).c_str(), stdout);
        return 0;
    }

    tide::FontWarmup fonts;
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TIDEmakers");
    QApplication::setApplicationName("TIDEmakersVM");
    QApplication::setApplicationDisplayName("TIDEmakers VM");

    tide::AppDelegate delegate(tide::AppDelegate::argumentsOf(argc, argv));
    tide::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &tide::QuitSignals::received, &delegate, &tide::AppDelegate::quitOnSignal);
    QTimer::singleShot(0, &delegate, &tide::AppDelegate::applicationDidFinishLaunching);
    // The window is built, and its text measured, once the loop runs.
    fonts.wait();
    const tide::FontDatabaseWarmup fontDatabase;
    const int loopStatus = app.exec();
    return loopStatus != 0 ? loopStatus : delegate.exitStatus();
}
