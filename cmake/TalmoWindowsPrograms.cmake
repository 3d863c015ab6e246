# Windows programs that every build carries. A Talmo served from Linux is installed
# under Wine, so what the kit installs and starts there are Windows programs:
#   - UpdateTalmo (every build) carries the x86 uninstall.exe as blob "UNINSTALL", the
#     same bytes as the 32-bit Windows UpdateTalmo.exe carries;
#   - uninstall on Linux carries, when no real uninstaller is named, the stand-in as a
#     64-bit Windows program, which Wine runs on every machine it runs on.
# Builds that are not those programs' own make them from this source tree with the
# mingw-w64 toolchains, in one folder per architecture beside the build folders
# (build-windows-programs/<arch>), shared by every build of the tree: the builds of one
# tree are made one after another, as tools/check does.
#
# Sets, for the resource stores:
#   TALMO_X86_UNINSTALL         path of the x86 uninstall.exe
#   TALMO_X86_UNINSTALL_TARGET  the target that makes it
#   TALMO_STANDIN_PROGRAM       the stand-in uninstaller that uninstall carries
#   TALMO_STANDIN_TARGET        the target that makes it
include_guard(GLOBAL)
include(ExternalProject)

# talmo_windows_programs(<arch> <toolchain> <target> <its .exe, relative to the folder>):
# a target of this tree built for Windows; <arch>_windows_programs makes it.
function(talmo_windows_programs arch toolchain target program)
  set(folder ${CMAKE_SOURCE_DIR}/build-windows-programs/${arch})
  ExternalProject_Add(${arch}_windows_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${folder}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchains/${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DTALMO_WINDOWS_PROGRAMS_OWN=ON
      -DTALMO_UNINSTALLER=${TALMO_UNINSTALLER}
      -DTALMO_PAYLOAD_DIR=${TALMO_PAYLOAD_DIR}
      -DTALMO_REPRODUCIBLE=${TALMO_REPRODUCIBLE}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${folder} --target ${target}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${folder}/${program}
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endfunction()

# A build of the programs' own kind makes them itself (and makes no other build).
option(TALMO_WINDOWS_PROGRAMS_OWN "Carry this build's own uninstall programs" OFF)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TALMO_WINDOWS_PROGRAMS_OWN ON)
endif()

# A release (tools/package-windows) makes the x86 uninstall.exe first, stripped and
# signed as shipped, and names it here, so that UpdateTalmo carries the same bytes.
set(TALMO_X86_UNINSTALL_PROGRAM "" CACHE FILEPATH
    "An x86 uninstall.exe made beforehand for UpdateTalmo to carry (empty: built from this tree)")

if(TALMO_X86_UNINSTALL_PROGRAM)
  get_filename_component(TALMO_X86_UNINSTALL "${TALMO_X86_UNINSTALL_PROGRAM}" ABSOLUTE)
  if(NOT EXISTS "${TALMO_X86_UNINSTALL}" OR IS_DIRECTORY "${TALMO_X86_UNINSTALL}")
    message(FATAL_ERROR "TALMO_X86_UNINSTALL_PROGRAM: no program at ${TALMO_X86_UNINSTALL}")
  endif()
  set(TALMO_X86_UNINSTALL_TARGET "")
elseif(TALMO_WINDOWS_PROGRAMS_OWN)
  set(TALMO_X86_UNINSTALL "$<TARGET_FILE:uninstall>")
  set(TALMO_X86_UNINSTALL_TARGET uninstall)
else()
  talmo_windows_programs(x86 mingw-w64-i686.cmake uninstall bin/uninstall.exe)
  set(TALMO_X86_UNINSTALL ${CMAKE_SOURCE_DIR}/build-windows-programs/x86/bin/uninstall.exe)
  set(TALMO_X86_UNINSTALL_TARGET x86_windows_programs)
endif()

if(WIN32)
  set(TALMO_STANDIN_PROGRAM "$<TARGET_FILE:uninstall_standin>")
  set(TALMO_STANDIN_TARGET uninstall_standin)
else()
  talmo_windows_programs(x64 mingw-w64-x86_64.cmake uninstall_standin standin/uninstall_standin.exe)
  set(TALMO_STANDIN_PROGRAM ${CMAKE_SOURCE_DIR}/build-windows-programs/x64/standin/uninstall_standin.exe)
  set(TALMO_STANDIN_TARGET x64_windows_programs)
endif()
