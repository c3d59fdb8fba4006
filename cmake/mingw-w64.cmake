# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# The compiler of the posix thread model, whose C++ runtime has std::mutex (GoogleTest needs it);
# its winpthread is linked in statically with the rest. Libraries and headers are searched for in
# mingw-w64's own folder and in the folders added to CMAKE_FIND_ROOT_PATH (the project adds the
# prefix of the cross-built Allegro and libpng), never in the system's: a Linux library found there
# would link into nothing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRIMOX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${BRIMOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIMOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIMOX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BRIMOX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRIMOX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${BRIMOX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the programs take nothing beside them but Windows' own DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Tests built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
