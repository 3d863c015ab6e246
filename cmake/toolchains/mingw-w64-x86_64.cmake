# Native Windows programs with mingw-w64 (x86_64), statically linked so that each .exe
# runs with no DLL beside it.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALMO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
