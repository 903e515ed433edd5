// The program's lifetime: Halt, run-time errors, the exit chain and its order, the pending I/O
// result, and the termination signals.
#include "platform/lifetime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

std::string trail;  // what the exit procedures and bodies of a test did, in order

void ProcA() {
    trail += "A";
}
void ProcB() {
    trail += "B";
}
void FailingProc() {
    trail += "F";
    RunError(204);
    trail += "unreachable";
}
void ClearingProc() {
    trail += "C";
    ErrorCode = 0;  // as the installer's own exit procedure suppresses the platform's report
}

void InstallABThenFailing() {
    PushExitProc(ProcA);
    PushExitProc(ProcB);
    PushExitProc(FailingProc);
}

}  // namespace

TEST(Lifetime, ExitProceduresRunLastInstalledFirstAndANestedFailureEndsOnlyItself) {
    trail.clear();
    testing::internal::CaptureStderr();
    const int code = RunProgram([] {
        InstallABThenFailing();
        trail += "body ";
        Halt(3);
    });
    EXPECT_EQ(trail, "body FBA");
    // The failure inside the chain is the last word: its code and its report.
    EXPECT_EQ(code, 204);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 204\n");
}

TEST(Lifetime, HaltEndsWithItsCodeAndNoReport) {
    trail.clear();
    testing::internal::CaptureStderr();
    const int code = RunProgram([] {
        PushExitProc(ProcA);
        Halt(7);
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(trail, "A");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Lifetime, ARunErrorIsReportedUnlessAnExitProcedureClearsIt) {
    trail.clear();
    testing::internal::CaptureStderr();
    int code = RunProgram([] { RunError(101); });
    EXPECT_EQ(code, 101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 101\n");

    testing::internal::CaptureStderr();
    code = RunProgram([] {
        PushExitProc(ProcA);
        PushExitProc(ClearingProc);
        RunError(152);
    });
    EXPECT_EQ(code, 152);  // the error's code stays the exit code
    EXPECT_EQ(trail, "CA");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Lifetime, AnOrderlyEndRunsTheChainOnceAndLeavesItEmpty) {
    trail.clear();
    EXPECT_EQ(RunProgram([] { PushExitProc(ProcA); }), 0);
    EXPECT_EQ(RunProgram([] {}), 0);
    EXPECT_EQ(trail, "A");
}

TEST(Lifetime, PendingIoResultIsReadOnce) {
    SetIoResult(5);
    EXPECT_EQ(IoResult(), 5);
    EXPECT_EQ(IoResult(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram([] {
                  CheckedByPlatform(0);
                  CheckedByPlatform(30);
              }),
              30);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 30\n");
}

TEST(Lifetime, TerminationSignalsEndTheRunAtTheNextCheck) {
    InstallTerminationHandlers();
    trail.clear();
    testing::internal::CaptureStderr();
    const int code = RunProgram([] {
        PushExitProc(ProcB);
        std::raise(SIGTERM);  // only noted here
        trail += "noted ";
        ActOnPendingSignal();
        trail += "unreachable";
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_EQ(trail, "noted B");
    EXPECT_EQ(PendingSignal, 0);
}
