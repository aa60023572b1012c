#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tide::test {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tm-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& content);
// The names of what a folder holds, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);
std::string readFile(const std::filesystem::path& path);

} // namespace tide::test
