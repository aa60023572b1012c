#include "support/XServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// GoogleTest in a QApplication on a private X server; with
// TM_WINDOW_MANAGER also a window manager on it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    tide::test::XvfbServer xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#ifdef TM_WINDOW_MANAGER
    tide::test::WindowManager manager(xvfb.display());
    if (!manager.started()) {
        std::fprintf(stderr, "could not start openbox (tools/debian-packages.txt has it)\n");
        return 1;
    }
#endif
    int result = 1;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName("TIDEmakers");
        QApplication::setApplicationName("TIDEmakersVM-tests");
        result = RUN_ALL_TESTS();
    }
    return result;
}
