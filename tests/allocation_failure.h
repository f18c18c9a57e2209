// Allocation failure injection for programs that load a built binary (the
// module, the LV2 plug-in): the binary's nothrow allocations come to the
// replacements below, since the program exports them (ENABLE_EXPORTS). Set
// failAllocationIn to n to fail the n-th allocation from now, counting from
// 0; -1 fails none. Include in one source file of the program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

inline std::atomic<int> failAllocationIn{-1};

inline bool allocationFails() {
    return failAllocationIn.load() >= 0 && failAllocationIn.fetch_sub(1) == 0;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (allocationFails()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (allocationFails()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
