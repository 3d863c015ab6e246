# Resource modules: a program's catalogue texts, payload blobs, icons, dialog
# templates and version block, made at build time from its data file by
# cmake/talmo_resources.py and its parts beside it, cmake/talmo_resources_*.py
# (talmo_resources_data.py documents the format).
#
# talmo_add_resource_module(<target>
#     NAME <Name>                  the C++ accessors: HINSTANCE <Name>Module(), and on
#                                  hosts without Windows resources ResourceModule&
#                                  <Name>Resources() (platform/resource_module.h)
#     DATA <file>                  the data file
#     [PAYLOAD_DIR <folder>]       where manifest payload names find their files
#     [INPUTS <key> <file> ...]    files the build hands to the data's { input = "key" }
#                                  blobs; may be generator expressions such as
#                                  $<TARGET_FILE:uninstall>
#     [DEPENDS <target> ...]       targets that produce those files
#     [STAND_IN files|uninstaller ...])  what the build carries in place of Talmo's
#                                  own, for the data's [kit] note
#
# On Linux <target> is a static library: the texts and tables as C++, the blobs
# assembled with .incbin into read-only data, written from there with no copy.
# On Windows it is an object library: a resource script compiled by windres and
# <Name>Module(), which is the executable itself. Link it straight into every
# executable that reads the module (the program and its tests): an object library's
# objects reach only the targets that name it, and one executable holds one
# program's resources. A data file with a [manifest] also gives, on Windows only,
# <target>_manifest: an object library of the application manifest, for the program
# alone (the test programs that link its resources run with the rights of whoever
# starts them, and ask for no others).
#
# The data and the payload folder are checked when the project is configured, so a
# missing or empty payload file stops the configuration with the entries it lacks.
# The system's Python (Debian's python3) unless one is named: the search tries every
# python on the PATH, and version-manager shims there cost seconds a call (measured:
# 14 s of a 27 s configuration).
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
if(WIN32)
  enable_language(RC)
endif()
set(TALMO_RESOURCE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/talmo_resources.py)
# Every part of the generator, so that a change to any of them makes the outputs
# again; a part added later is found at the next build.
file(GLOB TALMO_RESOURCE_GENERATOR_FILES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/talmo_resources*.py)
# -B: the generator's parts are imported from the source tree, which gets no bytecode.
set(TALMO_RESOURCE_COMMAND ${Python3_EXECUTABLE} -B ${TALMO_RESOURCE_GENERATOR})

function(talmo_add_resource_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;DATA;PAYLOAD_DIR" "INPUTS;DEPENDS;STAND_IN")
  if(NOT ARG_NAME OR NOT ARG_DATA)
    message(FATAL_ERROR "talmo_add_resource_module(${target}): NAME and DATA are required")
  endif()
  get_filename_component(data "${ARG_DATA}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(WIN32)
    set(host windows)
  else()
    set(host linux)
  endif()

  set(options --data "${data}" --host ${host})
  if(ARG_PAYLOAD_DIR)
    list(APPEND options --payload-dir "${ARG_PAYLOAD_DIR}")
  endif()
  foreach(what IN LISTS ARG_STAND_IN)
    list(APPEND options --stand-in ${what})
  endforeach()
  set(inputs ${ARG_INPUTS})
  set(input_files "")
  list(LENGTH inputs count)
  while(count GREATER 1)
    list(POP_FRONT inputs key file)
    list(APPEND options --input "${key}=${file}")
    list(APPEND input_files "${file}")
    list(LENGTH inputs count)
  endwhile()
  if(count EQUAL 1)
    message(FATAL_ERROR "talmo_add_resource_module(${target}): INPUTS takes key and file pairs")
  endif()

  # Check now; learn which files the generation reads and writes.
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  execute_process(
    COMMAND ${TALMO_RESOURCE_COMMAND} ${options} --list ${gen_dir}/files.cmake
    RESULT_VARIABLE failed ERROR_VARIABLE problems)
  if(failed)
    message(FATAL_ERROR "${problems}")
  endif()
  include(${gen_dir}/files.cmake)
  # A changed data file may name other files.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${data} ${TALMO_RESOURCE_GENERATOR_FILES})
  list(TRANSFORM talmo_resource_outputs PREPEND ${gen_dir}/)

  # The generator writes all its outputs whenever any input changes, so the script
  # and the assembler file, which name their blobs by path, are compiled again too.
  add_custom_command(
    OUTPUT ${talmo_resource_outputs}
    COMMAND ${TALMO_RESOURCE_COMMAND} ${options} --name ${ARG_NAME} --out ${gen_dir}
    DEPENDS ${TALMO_RESOURCE_GENERATOR_FILES} ${talmo_resource_sources} ${input_files}
    COMMENT "Generating the resources of ${ARG_NAME}"
    VERBATIM)

  if(WIN32)
    list(FILTER talmo_resource_outputs EXCLUDE REGEX "\\.(ico|xml)$|/manifest\\.rc$")
    add_library(${target} OBJECT ${talmo_resource_outputs})
    if(talmo_resource_manifest)
      add_library(${target}_manifest OBJECT ${gen_dir}/manifest.rc)
      if(ARG_DEPENDS)
        add_dependencies(${target}_manifest ${ARG_DEPENDS})
      endif()
    endif()
  else()
    add_library(${target} STATIC ${talmo_resource_outputs})
    target_link_libraries(${target} PUBLIC talmo_platform)
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()
