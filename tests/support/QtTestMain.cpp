#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says so whenever a window is raised or its size
// limits change; tests that read standard error want the program's lines only.
void dropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith("This plugin does not support"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// GoogleTest inside a QApplication, for tests of widgets, timers and
// main-thread posting. CTest sets QT_QPA_PLATFORM=offscreen unless a test
// asks for a real X server.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        previousHandler = qInstallMessageHandler(dropPlatformNotes);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TIDEmakers");
    QApplication::setApplicationName("TIDEmakersVM-tests");
    return RUN_ALL_TESTS();
}
