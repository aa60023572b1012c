#include "app/FontWarmup.h"

#include "base/SerialQueue.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <pthread.h>

namespace tide {

namespace {

void nameFontsThread(std::thread& thread)
{
    pthread_setname_np(thread.native_handle(), threadNameFor("TIDEmakersVM.fonts").c_str());
}

} // namespace

FontWarmup::FontWarmup()
    : thread_([] {
          // Qt asks the same library; what is loaded here is what it then finds.
          FcInit();
      })
{
    nameFontsThread(thread_);
}

FontWarmup::~FontWarmup()
{
    wait();
}

void FontWarmup::wait()
{
    if (thread_.joinable())
        thread_.join();
}

FontDatabaseWarmup::FontDatabaseWarmup()
    : thread_([] {
          QFontDatabase::families();
          // Measuring loads one font here, in vain (Qt keeps loaded fonts
          // per thread), but it makes Qt find the fallback fonts of the
          // application's family, which the main thread then finds ready.
          QFontMetricsF(QGuiApplication::font()).height();
      })
{
    nameFontsThread(thread_);
}

FontDatabaseWarmup::~FontDatabaseWarmup()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace tide
