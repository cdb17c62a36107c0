// Counts every allocation in the process by replacing malloc and its relatives with versions that
// count and hand on to glibc's own. A replacement in the program binds for every shared library
// too (zCommon's calloc, the library's and libstdc++'s operator new), so the count is the
// process's. Built only where VEQ_COUNT_ALLOCATIONS is defined (glibc, no sanitizer).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bench_support.h"

#if defined(VEQ_COUNT_ALLOCATIONS)
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<uint64_t> counted{0};
void count() {
    counted.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t count_, size_t size) noexcept {
    count();
    return __libc_calloc(count_, size);
}
void* realloc(void* old, size_t size) noexcept {
    count();
    return __libc_realloc(old, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace veqbench {
bool counting_allocations() {
    return true;
}
uint64_t allocations() {
    return counted.load(std::memory_order_relaxed);
}
}  // namespace veqbench

#else

namespace veqbench {
bool counting_allocations() {
    return false;
}
uint64_t allocations() {
    return 0;
}
}  // namespace veqbench

#endif
