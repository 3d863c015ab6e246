# Read-back tests of the Windows programs' resources: the real resource calls on
# the resource sections that windres made, compared with the sources. One
# executable per module, as each executable carries one program's resources.
# Windows only; a build on Linux runs them under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
get_filename_component(readback_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
# Where the tests find the source files: Wine's drive Z: is the host's root.
if(CMAKE_HOST_UNIX)
  set(readback_host "Z:")
else()
  set(readback_host "")
endif()
if(TARGET GTest::gtest_main)
  set(readback_gtest GTest::gtest_main)
else()
  set(readback_gtest gtest_main)  # GoogleTest built with the project
endif()

# talmo_add_readback_test(<name> <module or program> <definitions>...): the test
# reads a resource module linked into it, or a built program loaded as data.
function(talmo_add_readback_test name module)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp)
  target_include_directories(${name} PRIVATE ${readback_root})
  get_target_property(type ${module} TYPE)
  if(type STREQUAL "EXECUTABLE")
    add_dependencies(${name} ${module})
  else()
    target_link_libraries(${name} PRIVATE ${module})
  endif()
  target_link_libraries(${name} PRIVATE ${readback_gtest} version)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  add_test(NAME ${name} COMMAND ${name})
  talmo_run_under_wine(${name})
endfunction()

talmo_add_readback_test(readback_fixture_test fixture_resources
  FIXTURE_DIR="${readback_host}${readback_root}/tests/resources/fixtures")
talmo_add_readback_test(readback_updatetalmo_test UpdateTalmo
  UPDATETALMO_PROGRAM="${readback_host}$<TARGET_FILE:UpdateTalmo>"
  SQL_DIR="${readback_host}${readback_root}/resources/updatetalmo/sql"
  ICON_XPM="${readback_host}${readback_root}/resources/updatetalmo/updatetalmo.xpm"
  PAYLOAD_DIR="${readback_host}$<TARGET_GENEX_EVAL:updatetalmo_resources,$<TARGET_PROPERTY:updatetalmo_resources,TALMO_PAYLOAD_DIR>>"
  UNINSTALL_PROGRAM="${readback_host}$<TARGET_GENEX_EVAL:updatetalmo_resources,$<TARGET_PROPERTY:updatetalmo_resources,TALMO_UNINSTALL_PROGRAM>>"
  STAND_INS="$<TARGET_PROPERTY:updatetalmo_resources,TALMO_STAND_INS>")
talmo_add_readback_test(readback_uninstall_test uninstall
  UNINSTALL_PROGRAM_EXE="${readback_host}$<TARGET_FILE:uninstall>"
  UNINSTALLER="${readback_host}$<TARGET_GENEX_EVAL:uninstall_resources,$<TARGET_PROPERTY:uninstall_resources,TALMO_UNINSTALLER>>")
