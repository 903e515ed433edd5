// Every end of a whole installation, as a table: what the screen showed, the exit status a
// calling script sees, and the line the host's standard error gets after the terminal is given
// back (what was written where, or why nothing was), with the DOSBox start for --dosbox.
#include "installer/host_report.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer/extraction.h"
#include "installer_test_support.h"
#include "platform/dos/dos.h"
#include "prompts/prompts.h"

namespace {

// The fixture's archives in C:\KAV2 (found along the PATH); the destination is D:\KAV, the first
// PATH directory: any key, 1, y, 1 (all archives), any key install everything.
constexpr const char* InstallAll = "{Enter}1y1{Enter}";

class HostReport : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteArchives(drives, "C:\\KAV2");
        drives.mkdir("D:\\KAV");
    }
    void TearDown() override { dos::HostFaults = dos::Faults{}; }

    std::string HostKav() const { return std::filesystem::canonical(drives.host("D:\\KAV")); }

    TempDrives drives{'C', 'D'};
};

int FileCount() {
    return static_cast<int>(FixtureFiles().size());
}

TEST_F(HostReport, EveryEndItsStatusAndItsLine) {
    const auto firstSize = static_cast<std::int64_t>(FixtureFiles()[0].contents.size());
    struct Case {
        const char* name;
        std::function<void(TempDrives&)> arrange;  // before the run
        std::string path;                          // the PATH; the first directory is offered as 1
        const char* keys;
        const char* shown;  // a line the screen showed ("" for none to look for)
        int status;
        std::string report;  // with {HOST} for D:\KAV's host directory
    };
    const std::string inKav = " into D:\\KAV\\ ({HOST})";
    const Case cases[] = {
        {"finished", nullptr, "D:\\KAV;C:\\KAV2", InstallAll, "", 0,
         "installed " + std::to_string(FileCount()) + " files" + inKav},
        {"ESC at the greeting", nullptr, "D:\\KAV;C:\\KAV2", "{Esc}", "", 0,
         "nothing installed: the installation was given up (ESC)"},
        {"ESC at the archive menu", nullptr, "D:\\KAV;C:\\KAV2", "{Enter}1y{Esc}", "", 0,
         "nothing installed: the installation was given up (ESC)"},
        {"ESC at the request for another disk, after the first file",
         [firstSize](TempDrives& d) { d.limit('D', static_cast<std::uint64_t>(firstSize) + 300); },
         "D:\\KAV;C:\\KAV2", "{Enter}1y1{Esc}", "You don't have enough space to extract the file.",
         0, "the installation was given up (ESC); 1 file" + inKav + " before that"},
        {"the disk fills in the second file",
         [firstSize](TempDrives&) { dos::HostFaults.hostSpaceLeft = firstSize + 100; },
         "D:\\KAV;C:\\KAV2", InstallAll, "Disk Full", dos::DiskWriteError,
         "Disk Full (exit status 101); 1 file" + inKav + " before that"},
        {"a destination that does not exist", nullptr, "D:\\NONE;C:\\KAV2", "{Enter}1",
         "Path Not Found", dos::PathNotFound, "nothing installed: Path Not Found (exit status 3)"},
        {"the first output file fails its close",
         [](TempDrives&) {
             // The first close after the creation is the output file's own.
             dos::HostFaults.beforeCreate = [](const std::string&) {
                 dos::HostFaults.closeErrno = EIO;
             };
         },
         "D:\\KAV;C:\\KAV2", InstallAll, "IO Error # 29", dos::WriteFault,
         "nothing installed: IO Error # 29 (exit status 29)"},
        {"a damaged archive",
         [](TempDrives& d) { d.write("C:\\KAV2\\KAV2A.ARC", "not an archive"); },
         "D:\\KAV;C:\\KAV2", InstallAll, "Missing or invalid header in C:\\KAV2\\KAV2A.ARC",
         ExitDamagedArchive,
         "nothing installed: Missing or invalid header in C:\\KAV2\\KAV2A.ARC (exit status 90)"},
        {"an invalid decode tree",
         [](TempDrives& d) {
             ArcBuilder()
                 .raw("TREE.SQ", 4, {0x2C, 0x01, 0, 0})
                 .writeTo(d.host("C:\\KAV2\\KAV2A.ARC"));
         },
         "D:\\KAV;C:\\KAV2", InstallAll, "TREE.SQ has an invalid decode tree", ExitDamagedArchive,
         "nothing installed: TREE.SQ has an invalid decode tree (exit status 90)"},
        {"a method-8 entry of 13-bit codes",
         [](TempDrives& d) {
             ArcBuilder().raw("WIDE.DAT", 8, {0x0D, 0x41}).writeTo(d.host("C:\\KAV2\\KAV2A.ARC"));
         },
         "D:\\KAV;C:\\KAV2", InstallAll, "WIDE.DAT packed with 13 bits, I can only handle 12",
         ExitCodeWidth,
         "nothing installed: WIDE.DAT packed with 13 bits, I can only handle 12 (exit status 91)"},
        {"the archive cannot be read (a run-time error)",
         [](TempDrives&) { dos::HostFaults.readableBytes = 0; }, "D:\\KAV;C:\\KAV2", InstallAll, "",
         dos::ReadFault, "nothing installed: run-time error 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(drives.host("D:\\KAV")))
            std::filesystem::remove_all(entry.path());
        WriteArchives(drives, "C:\\KAV2");
        if (c.arrange) c.arrange(drives);
        const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", c.path, c.keys);
        dos::HostFaults = dos::Faults{};
        drives.limit('D', std::uint64_t{1} << 40);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_FALSE(run.scriptEnded);
        if (c.shown[0] != '\0') {
            const std::size_t at = FindLine(run.output, c.shown);
            EXPECT_NE(at, std::string::npos) << run.output;
            // A fatal exit's tail: the line, "Returning to DOS", the bell, the pause.
            if (c.status != 0 && c.status != ExitCodeWidth) {
                EXPECT_NE(FindLine(run.output, "Returning to DOS", at), std::string::npos);
                EXPECT_EQ(run.delays.back(), 3000u);
            }
        }
        std::string expected = c.report;
        if (const auto at = expected.find("{HOST}"); at != std::string::npos)
            expected.replace(at, 6, HostKav());
        EXPECT_EQ(InstallationReport(run.exitCode, {}), expected);
    }
}

// With --dosbox the line ends with how to start the product in DOSBox: the configurations as
// -conf, the drive and directory of the destination, KAVDEMO. A run that installed nothing has
// nothing to start.
TEST_F(HostReport, DosboxRunSaysHowToStartTheProduct) {
    const ConsoleRun run = RunInstallerWith(drives, "C:\\UTIL", "D:\\KAV;C:\\KAV2", InstallAll);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(InstallationReport(0, {"/home/u/dosbox.conf", "kav.conf"}),
              "installed " + std::to_string(FileCount()) + " files into D:\\KAV\\ (" + HostKav() +
                  "); start it in DOSBox with 'dosbox -conf /home/u/dosbox.conf -conf kav.conf', "
                  "then D: and CD \\KAV, then KAVDEMO");
    const ConsoleRun aborted = RunInstallerWith(drives, "C:\\UTIL", "D:\\KAV;C:\\KAV2", "{Esc}");
    EXPECT_EQ(InstallationReport(aborted.exitCode, {"dosbox.conf"}),
              "nothing installed: the installation was given up (ESC)");
}

}  // namespace
