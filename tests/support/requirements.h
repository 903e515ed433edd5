// What a test needs from outside the build: a program on the PATH, the corpus of real archives.
// Without it the test is skipped and says what is missing and how to get it (the Debian package,
// which scripts/deps installs; the CMake variable that points at the corpus); under CI (CI=true)
// nothing may be skipped for want of it, so the absence is a failure.
//
//     KAV_REQUIRE_PROGRAM("compress", "ncompress");   // first statement of the test
//     if (!kav_test::RequireCorpus(dir / "manifest.tsv"))
//         GTEST_SKIP() << kav_test::MissingCorpus(dir);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kav_test {

// Whether this is a CI run (the environment variable CI is "true").
bool UnderCi();
// Whether an executable of that name is in a directory of the PATH.
bool ProgramOnPath(const std::string& program);
// The reason a test gives when program is missing.
std::string MissingProgram(const std::string& program, const std::string& package);
// Whether program is there; when it is not, under CI a failure of the running test is recorded.
bool RequireProgram(const std::string& program, const std::string& package);

// The reason a test gives when the corpus is not in dir.
std::string MissingCorpus(const std::filesystem::path& dir);
// Whether the corpus's marker file exists; when it does not, under CI a failure is recorded.
bool RequireCorpus(const std::filesystem::path& marker);

}  // namespace kav_test

// Skips the running test (a failure under CI) when program is not on the PATH. For the test body
// or SetUp: it returns from the enclosing function.
#define KAV_REQUIRE_PROGRAM(program, package)                             \
    do {                                                                  \
        if (!::kav_test::RequireProgram(program, package))                \
            GTEST_SKIP() << ::kav_test::MissingProgram(program, package); \
    } while (0)
