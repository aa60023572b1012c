// Runs the real program binary the way a developer does from a terminal.
#include "support/ProcessRun.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace tide;
namespace fs = std::filesystem;

namespace {

std::string program() { return test::buildDir() + "/TIDEmakersVM"; }

std::map<std::string, std::string> quietEnvironment(const test::TempDir& home)
{
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"QT_QPA_PLATFORM", "offscreen"}};
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

} // namespace

TEST(ProgramRun, developerBuildReportsItsThreeFilesAndQuits)
{
    test::TempDir home("tm-home");
    const auto run = test::runProcess(program(),
                                      {"--quit-after", "0", "--image", (home / "my os.img").string(),
                                       "--forward", "no", "--share", "none"},
                                      quietEnvironment(home));
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 1) << "there is no image: the start failed\n" << run.err;
    const auto out = lines(run.out);
    ASSERT_GE(out.size(), 3u) << run.out;
    const std::string build = fs::path(test::sourceDir()).string() + "/build/";
    EXPECT_EQ(out[0], "TIDEmakersVM: image " + (home / "my os.img").string());
    EXPECT_EQ(out[1].rfind("TIDEmakersVM: serial log ", 0), 0u) << out[1];
    EXPECT_NE(out[1].find("/build/vm-serial.log"), std::string::npos) << out[1];
    EXPECT_EQ(out[2], "TIDEmakersVM: Mac folder none");
}

TEST(ProgramRun, installedCopyUsesTheInstalledLayout)
{
    test::TempDir home("tm-home");
    const fs::path bin = home / "opt/bin";
    fs::create_directories(bin);
    fs::copy_file(program(), bin / "TIDEmakersVM");
    const auto run = test::runProcess((bin / "TIDEmakersVM").string(), {"--quit-after", "0"},
                                      quietEnvironment(home));
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 1) << "there is no image: the start failed\n" << run.err;
    const fs::path support = home / "data/TIDEmakers OS Preview";
    const auto out = lines(run.out);
    ASSERT_GE(out.size(), 3u) << run.out;
    EXPECT_EQ(out[0], "TIDEmakersVM: image " + (bin / "TIDEmakers OS.img").string());
    EXPECT_EQ(out[1], "TIDEmakersVM: serial log " + (support / "serial.log").string());
    EXPECT_EQ(out[2], "TIDEmakersVM: Mac folder none");
    EXPECT_TRUE(fs::is_directory(support));
}

TEST(ProgramRun, unknownOptionMessageComesBeforeTheFirstReportLine)
{
    test::TempDir home("tm-home");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : quietEnvironment(home))
        env.insert(QString::fromStdString(k), QString::fromStdString(v));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program()), QStringList
                  {"--verbose", "1", "--quit-after", "0", "--forward", "no", "--share", "none"});
    ASSERT_TRUE(process.waitForFinished(30000));
    const auto out = lines(process.readAll().toStdString());
    const auto unknown = std::find(out.begin(), out.end(), "TIDEmakersVM: unknown option --verbose");
    const auto firstReport = std::find_if(out.begin(), out.end(), [](const std::string& line) {
        return line.rfind("TIDEmakersVM: image ", 0) == 0;
    });
    ASSERT_NE(unknown, out.end());
    ASSERT_NE(firstReport, out.end());
    EXPECT_LT(unknown, firstReport);
}

TEST(ProgramRun, reportLinesReachAPipeWhileTheProgramStillRuns)
{
    test::TempDir home("tm-home");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : quietEnvironment(home))
        env.insert(QString::fromStdString(k), QString::fromStdString(v));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program()), QStringList
                  {"--quit-after", "60", "--image", QString::fromStdString((home / "none.img").string()), "--forward", "no",
                   "--share", "none"});
    std::string seen;
    for (int i = 0; i < 300 && lines(seen).size() < 3; ++i)
        if (process.waitForReadyRead(100))
            seen += process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the program must not have ended yet";
    process.kill();
    process.waitForFinished();
    ASSERT_GE(lines(seen).size(), 3u) << seen;
    EXPECT_EQ(lines(seen)[2], "TIDEmakersVM: Mac folder none");
}
