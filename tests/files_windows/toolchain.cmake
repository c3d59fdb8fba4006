# cmake/mingw-w64.cmake with the compiler's posix thread model: GoogleTest takes std::mutex and
# std::condition_variable, which the win32 model's C++ library (GCC 12) lacks. The tests link
# everything in (-static), winpthread too, so they still need no DLL beside them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64.cmake)
set(CMAKE_C_COMPILER ${BRIMOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIMOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_AR ${BRIMOX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${BRIMOX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "" FORCE)
