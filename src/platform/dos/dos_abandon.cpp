// The files the stand-in is writing, kept where a signal handler can reach them: a fatal signal
// (a fault of the program, an abort) cannot run the exit chain, which would delete the file
// cut short, so the handler deletes it from here. Everything the handler touches is a fixed
// array of plain bytes, written completely before its slot is marked in use; it calls unlink
// alone, which is async-signal-safe.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/dos/dos.h"

namespace dos {

namespace {

// The installer writes one file at a time; a few slots leave room for a test or a tool that
// holds more. A file whose path does not fit is not noted (nothing safe could delete it).
constexpr int Slots = 4;

struct FileBeingWritten {
    volatile std::sig_atomic_t used = 0;
    int fd = -1;
    char path[PATH_MAX] = {};
};

FileBeingWritten beingWritten[Slots];

}  // namespace

void NoteFileBeingWritten(int fd, const std::string& hostPath) {
    if (fd < 0 || hostPath.size() >= sizeof beingWritten[0].path) return;
    for (FileBeingWritten& slot : beingWritten) {
        if (slot.used != 0) continue;
        std::memcpy(slot.path, hostPath.c_str(), hostPath.size() + 1);
        slot.fd = fd;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // the path before the mark
        slot.used = 1;
        return;
    }
}

void ForgetFileBeingWritten(int fd) {
    for (FileBeingWritten& slot : beingWritten) {
        if (slot.used != 0 && slot.fd == fd) slot.used = 0;
    }
}

void AbandonFilesBeingWritten() {
    for (FileBeingWritten& slot : beingWritten) {
        if (slot.used == 0) continue;
        slot.used = 0;
        (void)::unlink(slot.path);
    }
}

}  // namespace dos
