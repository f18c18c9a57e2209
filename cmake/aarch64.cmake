# 64-bit ARM Linux, cross-compiled with clang and lld against Debian's arm64
# cross libraries (which live beside the 32-bit x86 multilib ones without
# conflict). Programs run under qemu-aarch64 with the cross libraries as their
# root. The project's flags keep every product and sum rounded as written,
# so the samples are those of x86-64, bit for bit.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZUR_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ZUR_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZUR_TRIPLE})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${ZUR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${ZUR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
