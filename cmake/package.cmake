# The Debian package, built by `make package` (CPack): everything the install
# rules put under /usr, with dependencies on the libraries the programs link
# as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zur)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(ZUR_BUILD_PLUGHOST)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "swept resonant filter effect, its LV2 plug-in and a command-line host")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "swept resonant filter effect and its LV2 plug-in")
endif()
if(ZUR_BUILD_PLUGHOST)
  set(zur_package_tools ".\n\
.\n\
It also holds plughost, a command-line host that inspects modules,\n\
renders audio files through them and checks them")
else()
  set(zur_package_tools "")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZUR is a real-time audio effect: a swept resonant filter with one input\n\
and two outputs, 2-pole or 4-pole, whose frequency rests or sweeps by a\n\
triangle or a sine shape.\n\
.\n\
This package holds the effect module (/usr/lib/zur/zur.so) and the same\n\
effect as an LV2 plug-in (/usr/lib/lv2/zur.lv2)${zur_package_tools}.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZUR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# CPack's own reading of the dependencies would also add scripts that run
# ldconfig for the module, which is no system library, and a package with a
# script to run after removal stays half installed ("rc") until purged. So
# the dependencies are read at packaging time by dpkg-shlibdeps itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  # dpkg-shlibdeps reads the arm64 libraries installed beside the build
  # machine's own (plughost's need them anyway).
  set(zur_shlibdeps_environment DEB_HOST_ARCH=arm64 DEB_HOST_MULTIARCH=aarch64-linux-gnu)
endif()
if(CMAKE_CROSSCOMPILING AND NOT zur_shlibdeps_environment)
  # Without the target's libraries installed, dpkg-shlibdeps cannot read
  # them: the package names what its binaries need (C library symbols up to
  # 2.29, the C++ and GCC runtimes).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.29), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
else()
  set(zur_packaged $<TARGET_FILE:zur>)
  if(TARGET zur_lv2)
    list(APPEND zur_packaged $<TARGET_FILE:zur_lv2>)
  endif()
  if(TARGET zur_lv2_ui)
    list(APPEND zur_packaged $<TARGET_FILE:zur_lv2_ui>)
  endif()
  if(TARGET plughost)
    list(APPEND zur_packaged $<TARGET_FILE:plughost>)
  endif()
  list(TRANSFORM zur_packaged PREPEND "-e")
  list(JOIN zur_packaged " " zur_packaged)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackDepends.cmake CONTENT "\
# Written by CMake: read by cpack, which sets the package's dependencies.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/shlibdeps/debian)
file(WRITE ${CMAKE_BINARY_DIR}/shlibdeps/debian/control \"Source: zur\\n\\nPackage: zur\\nArchitecture: any\\n\")
separate_arguments(binaries UNIX_COMMAND \"${zur_packaged}\")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${zur_shlibdeps_environment} dpkg-shlibdeps -O \${binaries}
                WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/shlibdeps
                OUTPUT_VARIABLE depends RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR \"dpkg-shlibdeps failed\")
endif()
string(REGEX REPLACE \"^shlibs:Depends=\" \"\" depends \"\${depends}\")
string(STRIP \"\${depends}\" CPACK_DEBIAN_PACKAGE_DEPENDS)
")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDepends.cmake)
endif()
if(ZUR_BUILD_PLUGHOST)
  # plughost's bash completion needs it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
