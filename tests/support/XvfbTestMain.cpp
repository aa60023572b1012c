#include "support/XvfbServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// GoogleTest inside a QApplication on a private Xvfb, started before Qt
// connects to a display and stopped after the last test. Built twice: with
// TM_WITH_WINDOW_MANAGER the display also runs openbox.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    tide::test::XvfbServer::Options options;
#ifdef TM_WITH_WINDOW_MANAGER
    options.windowManager = true;
#endif
    tide::test::XvfbServer xvfb(options);
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 1;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName("TIDEmakers");
        QApplication::setApplicationName("TIDEmakersVM-tests");
        result = RUN_ALL_TESTS();
    }
    return result;
}
