// WalkFixture: the archive walk as the installer runs it, on the scripted console over two
// temporary drives. The destination C:\DEST is current and the archive lies on D:, so that a
// capacity given to C: counts only the extracted files.
//
//     TEST_F(MyWalk, ...) {                       // class MyWalk : public WalkFixture {};
//         const ConsoleRun run = Walk(ArcBuilder().raw("A.TXT", 2, Text("aaa")).bytes());
//         EXPECT_EQ(run.Lines(), (std::vector<std::string>{"", "Extracting: A.TXT"}));
//         EXPECT_EQ(Dest("A.TXT"), "aaa");
//     }
//
// Every test starts from the installer's state as its start-up leaves it (no archive or output
// file, a fresh walk context with the installer's source and sink) and no answer given (neither
// ESC nor A at the overwrite question).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "arc/arc_io.h"
#include "arc_builder.h"
#include "console_run.h"
#include "installer/dos_seam.h"
#include "installer/driver.h"
#include "installer/extraction.h"
#include "installer/installer_state.h"
#include "platform/dos/dos.h"
#include "platform/lifetime.h"
#include "temp_drives.h"

class WalkFixture : public testing::Test {
  protected:
    static constexpr const char* ArchiveDos = "D:\\TEST.ARC";

    void SetUp() override {
        ResetInstallerState();
        drives.mkdir("C:\\DEST");
    }
    void TearDown() override { InstallerWalk.reset(); }

    void PutArchive(const Bytes& arc, const char* dosName = ArchiveDos) {
        drives.write(dosName, std::string(arc.begin(), arc.end()));
    }
    // One walk of the archive, as the installer runs it: the exit chain discards an output
    // file still open.
    ConsoleRun Walk(const Bytes& arc, std::string_view keys = "") {
        PutArchive(arc);
        return WalkPut(ArchiveDos, keys);
    }
    // The walk of an archive already on a drive; before runs on the scripted console first.
    ConsoleRun WalkPut(const char* dosName, std::string_view keys = "",
                       const std::function<void()>& before = {}) {
        return RunScripted(keys, [&] {
            PushExitProc(DiscardOutput);
            EXPECT_EQ(dos::ChDir("C:\\DEST"), dos::Ok);
            if (before) before();
            ArcName = dosName;
            ExtractArchive();
        });
    }
    // The exit chain's removal of an output file still open, as InstallerExitProc begins.
    static void DiscardOutput() { DiscardInstallerOutput(*InstallerWalk); }
    // The bytes of a file in the destination ("" when it is missing), and whether it is there.
    std::string Dest(const std::string& name) const { return drives.read("C:\\DEST\\" + name); }
    bool InDest(const std::string& name) const { return drives.exists("C:\\DEST\\" + name); }

    TempDrives drives{'C', 'D'};
};
