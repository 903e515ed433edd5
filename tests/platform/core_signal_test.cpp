// The program's own faults in a forked child: the hooks run (the file noted as being written is
// deleted), then the signal does what it would have done: the child dies of it, or, in a
// sanitizer build, the sanitizer's handler that was there first reports the fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/lifetime.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KAV_SANITIZED 1
#endif
#endif

namespace {

int hookPipe = -1;  // the child's end: the hook writes one byte there

void NoteHookRan() {
    const char mark = 'h';
    (void)::write(hookPipe, &mark, 1);
}

volatile int zero = 0;

// How the child meets its end.
enum class Fault { ProtectedWrite, DivideByZero, Abort, SentTrap, SentSys };

[[noreturn]] void Commit(Fault fault) {
    switch (fault) {
        case Fault::ProtectedWrite: {
            // A page nothing may touch: a real fault, which no sanitizer's check stops before.
            void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED) _exit(97);
            *static_cast<volatile char*>(page) = 1;
            break;
        }
        case Fault::DivideByZero:
            zero = 10 / zero;
            break;
        case Fault::Abort:
            std::abort();
        case Fault::SentTrap:
            raise(SIGTRAP);
            break;
        case Fault::SentSys:
            raise(SIGSYS);
            break;
    }
    _exit(99);  // not reached when the fault acts
}

TEST(CoreSignals, TheHooksRunAndTheSignalStillActs) {
    const struct {
        const char* name;
        Fault fault;
        int sig;
        bool kernelFault;  // a sanitizer takes it over (it handles the kernel's faults)
    } cases[] = {
        {"a write to a protected page", Fault::ProtectedWrite, SIGSEGV, true},
#ifndef KAV_SANITIZED
        // (UndefinedBehaviorSanitizer reports the division itself, before any signal.)
        {"an integer division by zero", Fault::DivideByZero, SIGFPE, true},
#endif
        {"abort", Fault::Abort, SIGABRT, false},
        {"a trap raised", Fault::SentTrap, SIGTRAP, false},
        {"a bad system call raised", Fault::SentSys, SIGSYS, false},
    };
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kav-core-" + std::to_string(::getpid()) + ".tmp"))
                                 .string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::close(pipeEnds[0]);
            hookPipe = pipeEnds[1];
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, "half", 4) != 4) _exit(98);
            dos::NoteFileBeingWritten(fd, file);
            AddCoreSignalHook(NoteHookRan);
            AddCoreSignalHook(dos::AbandonFilesBeingWritten);
            InstallCoreSignalHandlers();
            Commit(c.fault);
        }
        ::close(pipeEnds[1]);
        char mark = 0;
        const ssize_t got = ::read(pipeEnds[0], &mark, 1);
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(got, 1);
        EXPECT_EQ(mark, 'h');
        EXPECT_FALSE(std::filesystem::exists(file));
#ifdef KAV_SANITIZED
        if (c.kernelFault) {
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
                                                WEXITSTATUS(status) != 99));
            continue;
        }
#endif
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.sig);
        std::filesystem::remove(file);
    }
}

// A file closed complete is no longer noted: the hook leaves it.
TEST(CoreSignals, AFileClosedCompleteIsNotAbandoned) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kav-kept-" + std::to_string(::getpid()) + ".tmp"))
                                 .string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dos::NoteFileBeingWritten(fd, file);
    dos::ForgetFileBeingWritten(fd);
    ::close(fd);
    dos::AbandonFilesBeingWritten();
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
}

}  // namespace
