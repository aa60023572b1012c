#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace tide::test {

// Runs work on this thread. If it has not returned within limit (a hang, not a
// speed goal), the test fails there and then: the process ends with the
// failure named, instead of running into ctest's timeout with nothing said.
inline void finishWithin(std::chrono::milliseconds limit, const std::string& what, const std::function<void()>& work)
{
    std::promise<void> done;
    std::thread watchdog([finished = done.get_future(), limit, what]() mutable {
        if (finished.wait_for(limit) == std::future_status::ready)
            return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "[  FAILED  ] %s.%s: %s did not finish within %lld ms\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    });
    work();
    done.set_value();
    watchdog.join();
}

} // namespace tide::test
