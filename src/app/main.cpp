#include "app/AppDelegate.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    // Report lines must reach a pipe as soon as their line feed is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QApplication app(argc, argv);
    QApplication::setOrganizationName("TIDEmakers");
    QApplication::setApplicationName("TIDEmakersVM");
    QApplication::setApplicationDisplayName("TIDEmakers VM");

    tide::AppDelegate delegate(tide::AppDelegate::argumentsOf(argc, argv));
    QTimer::singleShot(0, &delegate, &tide::AppDelegate::applicationDidFinishLaunching);
    const int loopStatus = app.exec();
    return loopStatus != 0 ? loopStatus : delegate.exitStatus();
}
