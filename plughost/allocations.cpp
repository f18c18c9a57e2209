#include "allocations.h"

#include <cerrno>
#include <cstddef>

#if defined(PLUGHOST_COUNT_ALLOCATIONS)

// The C library's own functions, which these pass every request on to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
// Initial-exec storage of the program itself: reading it allocates nothing.
thread_local bool counting = false;
thread_local long counted = 0;

inline void note() {
    if (counting) ++counted;
}
}  // namespace

// Each in the program's dynamic symbols, where the modules it loads find
// them first: the build hides every symbol that is not marked.
#define PLUGHOST_INTERPOSE __attribute__((visibility("default")))

extern "C" {
PLUGHOST_INTERPOSE void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
PLUGHOST_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
    note();
    return __libc_calloc(count, size);
}
PLUGHOST_INTERPOSE void* realloc(void* pointer, std::size_t size) {
    note();
    return __libc_realloc(pointer, size);
}
PLUGHOST_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
PLUGHOST_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
PLUGHOST_INTERPOSE int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
    note();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p && size != 0) return ENOMEM;
    *pointer = p;
    return 0;
}
}

namespace allocations {
bool available() { return true; }
void start() {
    counted = 0;
    counting = true;
}
long stop() {
    counting = false;
    return counted;
}
}  // namespace allocations

#else

namespace allocations {
bool available() { return false; }
void start() {}
long stop() { return 0; }
}  // namespace allocations

#endif
