// Preloaded into arcx by the tests: a file system without unnamed files (vfat, NFSv3, SMB), as
// the kernel shows one: every open with O_TMPFILE fails with EOPNOTSUPP. Everything else goes to
// the C library's own functions.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

template <typename Open>
Open Next(const char* name) {
    return reinterpret_cast<Open>(::dlsym(RTLD_NEXT, name));
}

bool Unnamed(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// What each shim does once it holds its variadic arguments: the mode is there only when the
// flags say so (O_CREAT or O_TMPFILE), an unnamed file is refused, and anything else goes on to
// real with the shim's own leading arguments (the directory of openat, the path).
template <typename Real, typename... Leading>
int OpenOrRefuse(Real real, int flags, va_list args, Leading... leading) {
    const mode_t mode =
        (flags & O_CREAT) != 0 || Unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(leading..., flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const int fd = OpenOrRefuse(real, flags, args, path);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = OpenOrRefuse(real, flags, args, path);
    va_end(args);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const int fd = OpenOrRefuse(real, flags, args, dir, path);
    va_end(args);
    return fd;
}

}  // extern "C"
