#pragma once

#include <QDateTime>
#include <QLocale>
#include <QRectF>

#include <filesystem>

class QWidget;

namespace tide {

// Where the window's screenshot command saves: the shared folder's
// "screenshots/vm-" + the time as "yyyy-MM-dd-HHmmss" in the user's locale and
// time zone + ".png". Two saves in one second share the name; the later wins.
std::filesystem::path screenshotDestination(const std::filesystem::path& sharedFolder, const QDateTime& now,
                                            const QLocale& locale = QLocale());

// The part of the window that shows the guest: the machine view's rectangle
// in points from the window's top-left corner, y down (the whole window in
// full screen, where the view fills it).
QRectF guestDisplayCrop(const QWidget& machineView, const QWidget& window);

} // namespace tide
