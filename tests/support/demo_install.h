// The demo installation the end-to-end tests drive: the built kavinstall and mkarc, the demo's
// drive C: laid out by demo/make-drive, and the files a full installation of it leaves.
//
//     const fs::path drive = tmux.root() / "C";
//     ASSERT_TRUE(kav_test::MakeDemoDrive(drive));  // the archives in C:\KAV2
//     ... the installation of all files into C:\KAV ...
//     kav_test::ExpectDemoInstalled(drive / "KAV");
//
// Header only: the paths come from the test's own KAV_BINARY_DIR and KAV_SOURCE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tmux_session.h"

namespace kav_test {

inline std::string KavinstallBinary() {
    return std::string(KAV_BINARY_DIR) + "/src/installer/kavinstall";
}

inline std::string MkarcBinary() {
    return std::string(KAV_BINARY_DIR) + "/src/tools/mkarc/mkarc";
}

// Lays out the demo's drive C: in the directory drive, which is emptied first; false when the
// script failed (its errors go to the test's standard error).
inline bool MakeDemoDrive(const std::filesystem::path& drive) {
    using tmux_test::Quote;
    const std::string command = "bash " + Quote(std::string(KAV_SOURCE_DIR) + "/demo/make-drive") +
                                " " + Quote(MkarcBinary()) + " " + Quote(drive.string()) +
                                " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// The nine files of the demo's three archives: what the installation of all files puts into the
// destination.
inline constexpr const char* DemoFiles[] = {"KAV.EXE",     "KAVARM.EXE",  "KAV.HLP",
                                            "KAVDEMO.BAT", "KAVDEMO.DAT", "ALARM.SND",
                                            "KAV.DOC",     "README.DOC",  "ORDER.FRM"};

// Every file of the demo is in dir, and KAVDEMO.DAT holds what the archive stored.
inline void ExpectDemoInstalled(const std::filesystem::path& dir) {
    for (const char* name : DemoFiles) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::exists(dir / name));
    }
    EXPECT_EQ(tmux_test::ReadFile(dir / "KAVDEMO.DAT"), std::string(3000, 'D'));
}

}  // namespace kav_test
