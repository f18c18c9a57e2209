// Counting the memory a module allocates while the host calls it. plughost
// puts its own allocation functions in front of the C library's (they pass
// every request on unchanged), and counts the requests made on a thread
// while counting is on there. Builds whose sanitizer owns the allocator
// count nothing.
#pragma once

namespace allocations {

// False where nothing can be counted.
bool available();
// Counting on this thread, from zero.
void start();
// Counting off on this thread; answers the requests made since start().
long stop();

}  // namespace allocations
