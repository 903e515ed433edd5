// The examples of arcx's manual page, run as shown: each command line is read from
// man/arcx.1, its roff escapes undone, and run by bash in the directory of the demonstration's
// archives, with the built arcx first on the PATH. Each must end with 0 and say nothing on
// standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "arcx_run.h"
#include "man_examples.h"
#include "tmux_session.h"

namespace {

using namespace arcx_test;
using tmux_test::Quote;

TEST(ArcxManPage, EveryExampleRunsAsShownOnTheDemoArchives) {
    const std::vector<std::string> examples =
        ManPageExamples(fs::path(KAV_SOURCE_DIR) / "man" / "arcx.1");
    ASSERT_GE(examples.size(), 5u);
    TempDir dir;
    const std::string mkarc = std::string(KAV_BINARY_DIR) + "/src/tools/mkarc/mkarc";
    ASSERT_EQ(std::system(("bash " + Quote(std::string(KAV_SOURCE_DIR) + "/demo/make-drive") + " " +
                           Quote(mkarc) + " " + Quote((dir / "C").string()) + " >/dev/null")
                              .c_str()),
              0);
    const fs::path archives = dir / "C" / "KAV2";
    const std::string path = fs::path(ArcxBinary()).parent_path().string() + ":/usr/bin:/bin";
    for (const std::string& block : examples) {
        std::size_t at = 0;
        while (at < block.size()) {
            const std::size_t end = block.find('\n', at);
            const std::string line = block.substr(at, end - at);
            at = end + 1;
            SCOPED_TRACE(line);
            const fs::path out = dir / "out", err = dir / "err";
            const std::string command = "cd " + Quote(archives.string()) +
                                        " && PATH=" + Quote(path) + " bash -o pipefail -c " +
                                        Quote(line) + " >" + Quote(out.string()) + " 2>" +
                                        Quote(err.string());
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(err);
            EXPECT_EQ(ReadWholeFile(err), "");
            if (line.find(" x ") == std::string::npos &&
                line.find(" convert ") == std::string::npos) {
                EXPECT_NE(ReadWholeFile(out),
                          "");  // every command but x and convert shows something
            }
        }
    }
    // What the extraction example says it does.
    for (const char* name : {"KAV.DOC", "README.DOC", "ORDER.FRM"})
        EXPECT_TRUE(fs::exists(archives / "docs" / name)) << name;
    for (const char* name : {"kav2c.tar.gz", "kav2a.zip"})  // what the conversion example writes
        EXPECT_GT(fs::file_size(archives / name), 0u) << name;
}

}  // namespace
