// scripts/deps as the make targets run it: silent when every package of a group is installed,
// the one apt-get line of exactly the missing ones otherwise, and the README's lines to paste
// the same packages as the groups of the two commands.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct DepsRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

DepsRun Deps(const std::string& environment, const std::string& arguments) {
    const std::string command = "env -u KAV_SKIP_DEPS " + environment + " " +
                                std::string(KAV_SOURCE_DIR) + "/scripts/deps " + arguments +
                                " 2>&1";
    DepsRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Deps, SilentWhenEverythingIsThereAndTheInstallLineOfWhatIsNot) {
    // make test runs the check for its group before any test, so the group is complete here.
    const DepsRun complete = Deps("", "--check test");
    EXPECT_EQ(complete.exitCode, 0) << complete.output;
    EXPECT_EQ(complete.output, "");

    const DepsRun missing =
        Deps("KAV_DEPS_EXTRA='kav-no-such-package kav-nor-this'", "--check test");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("apt-get install kav-no-such-package kav-nor-this\n"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(missing.output.find("tmux"), std::string::npos) << "only what is missing";

    const DepsRun unknown = Deps("", "--check tset");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("usage:"), std::string::npos) << unknown.output;
}

// The README gives the line twice, for root and with sudo; each brings apt's lists up to date
// before it installs, and both install the packages of the two commands' groups.
TEST(Deps, TheReadmesLinesInstallWhatTheTwoCommandsNeed) {
    const DepsRun listed = Deps("", "--list build test");
    for (const std::string prefix :
         {"apt-get update && apt-get install ", "sudo apt-get update && sudo apt-get install "}) {
        SCOPED_TRACE(prefix);
        std::ifstream readme(std::string(KAV_SOURCE_DIR) + "/README.md");
        std::string line, pasted = "(no such line)";
        while (std::getline(readme, line))
            if (line.rfind(prefix, 0) == 0) {
                pasted = line.substr(prefix.size());
                break;
            }
        EXPECT_EQ(pasted + "\n", listed.output);
    }
}

}  // namespace
