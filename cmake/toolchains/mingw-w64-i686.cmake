# Native Windows programs with mingw-w64 (i686), statically linked so that each .exe
# runs with no DLL beside it.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALMO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
