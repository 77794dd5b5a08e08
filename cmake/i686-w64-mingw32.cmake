# Windows i686: the 32-bit release build. This kernel cannot run 32-bit code,
# so here it is compiled and linked only.
set(PENU_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
