# 64-bit ARM Linux, cross-compiled with clang and lld against Debian's arm64
# cross libraries (which live beside the 32-bit x86 multilib ones without
# conflict) and, for plughost, Debian's arm64 libsndfile (multiarch). Programs
# run under qemu-aarch64. The project's flags keep every product and sum
# rounded as written, so the samples are those of x86-64, bit for bit.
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
# Programs run on Debian's arm64 C and C++ libraries, installed beside the
# build machine's own (multiarch): their loader and C library belong
# together. The cross sysroot's loader with the multiarch C library, which
# qemu's -L /usr/aarch64-linux-gnu would pair, hangs a forked child.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
set(CMAKE_FIND_ROOT_PATH /usr/${ZUR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# plughost links Debian's arm64 libsndfile, installed beside the build
# machine's own (multiarch, in /usr/lib/aarch64-linux-gnu): pkg-config reads
# the arm64 descriptions, and the root folder is searched too.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZUR_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
list(APPEND CMAKE_FIND_ROOT_PATH /)
