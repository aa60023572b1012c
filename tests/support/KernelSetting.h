#pragma once

#include <fstream>

namespace tide::test {

// A number the running kernel is set to (a file under /proc/sys), or
// `fallback` where it cannot be read.
inline int kernelSetting(const char* path, int fallback)
{
    std::ifstream in(path);
    int value = fallback;
    in >> value;
    return in ? value : fallback;
}

} // namespace tide::test
