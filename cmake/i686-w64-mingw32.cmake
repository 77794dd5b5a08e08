# Windows i686: the 32-bit release build, packed by scripts/release.
set(PENU_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
