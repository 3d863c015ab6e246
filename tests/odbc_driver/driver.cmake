# talmo_add_test_odbc_driver(<target> <source root> <odbcinst library>): the test ODBC
# driver as a loadable module, for the main build and for the i386 build of it
# (tests/odbc_driver/i386).
function(talmo_add_test_odbc_driver target root odbcinst)
  add_library(${target} MODULE ${root}/tests/odbc_driver/driver.cpp)
  target_include_directories(${target} PRIVATE ${root} ${ODBC_INCLUDE_DIRS})
  # The driver's own calls must bind to its own entry points, never the manager's.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  target_link_libraries(${target} PRIVATE talmo_test_catalogue ${odbcinst})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME talmo_test_odbc)
endfunction()
