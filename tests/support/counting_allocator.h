// The test binary's allocator, counted on the way in: every operator new (Allocations) and,
// outside the sanitizers, whose allocator the C library's calls belong to, every malloc, calloc
// and realloc (Mallocs; operator new comes through malloc and is among them). FailAfter is how
// many more operator new may succeed before one fails (below 0: none fails).
// It defines the replacements: one file of a test binary includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> Allocations{0};
std::atomic<long> Mallocs{0};
std::atomic<long> FailAfter{-1};
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAV_COUNTS_MALLOC 0
#else
#define KAV_COUNTS_MALLOC 1
// The C library's allocator under its own names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* malloc(std::size_t size) {
    ++Mallocs;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++Mallocs;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    ++Mallocs;
    return __libc_realloc(p, size);
}
}
#endif

// The replacements pair new with malloc and delete with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++Allocations;
    if (FailAfter.load() >= 0 && FailAfter-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++Allocations;
    if (FailAfter.load() >= 0 && FailAfter-- == 0) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
