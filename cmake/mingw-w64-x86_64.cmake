# Cross-compiling for Windows x64 with Debian's mingw-w64 (posix threads, GCC 12).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The static libjpeg and libpng that JUCE needs, and giflib, libogg and libvorbis (Debian ships
# them for Linux only), are looked for under TESSALINE_WINDOWS_DEPS, which scripts/setup-windows.sh
# fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tessaline_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${_tessaline_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tessaline_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_tessaline_triple}-windres)
set(CMAKE_AR           ${_tessaline_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${_tessaline_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP        ${_tessaline_triple}-strip CACHE FILEPATH "")

if(NOT TESSALINE_WINDOWS_DEPS)
  if(DEFINED ENV{TESSALINE_WINDOWS_DEPS})
    set(TESSALINE_WINDOWS_DEPS "$ENV{TESSALINE_WINDOWS_DEPS}")
  else()
    get_filename_component(TESSALINE_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix" ABSOLUTE)
  endif()
endif()
# try_compile projects read this file again: let them see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALINE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_tessaline_triple} ${TESSALINE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCE package lives with the build machine's libraries, in a folder that a search for
# Windows packages does not look in; its juceaide runs on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
  file(GLOB _tessaline_juce_dirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
  if(_tessaline_juce_dirs)
    list(GET _tessaline_juce_dirs 0 _tessaline_juce_dir)
    set(JUCE_DIR ${_tessaline_juce_dir} CACHE PATH "Debian's JUCE CMake package")
  endif()
endif()

# Without these the DLL and programs need libstdc++-6, libgcc_s_seh-1 and libwinpthread-1 beside
# them; a host that cannot find them fails to load the plug-in without saying why.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
