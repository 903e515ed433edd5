// The one version of project(): both programs' --version, the .TH lines of the generated manual
// pages, the newest section of CHANGELOG.md and the newest entry of debian/changelog all show
// it, so that a release cannot bump one and forget another.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

const std::string Version = KAV_VERSION;

std::string FirstLineStartingWith(const std::string& path, const std::string& prefix) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return "(no line of " + path + " starts with '" + prefix + "')";
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(Version, EveryPlaceShowsTheOneOfProject) {
    const std::string source = KAV_SOURCE_DIR, binary = KAV_BINARY_DIR;
    EXPECT_EQ(Output(binary + "/src/tools/arcx/arcx --version"), "arcx " + Version + "\n");
    EXPECT_EQ(Output(binary + "/src/installer/kavinstall --version"),
              "kavinstall " + Version + "\n");
    for (const char* page : {"arcx", "kavinstall"}) {
        SCOPED_TRACE(page);
        const std::string th = FirstLineStartingWith(binary + "/man/" + page + ".1", ".TH ");
        EXPECT_NE(th.find("\"kavinstall " + Version + "\""), std::string::npos) << th;
    }
    // The newest release section comes first, under the heading "## VERSION (date)".
    EXPECT_EQ(
        FirstLineStartingWith(source + "/CHANGELOG.md", "## ").rfind("## " + Version + " ", 0), 0u);
    const std::string debian = FirstLineStartingWith(source + "/debian/changelog", "kavinstall (");
    EXPECT_EQ(debian.rfind("kavinstall (" + Version + ")", 0), 0u) << debian;
}

}  // namespace
