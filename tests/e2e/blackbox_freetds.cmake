# The black-box run once more, with the databases reached as users reach SQL Server:
# through the FreeTDS driver, against the TDS test server of the run (tests/tds_server).
add_test(NAME blackbox_freetds_update_run
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/blackbox_test.sh $<TARGET_FILE:UpdateTalmo>
          ${TALMO_FREETDS_DRIVER} ${TALMO_X86_UNINSTALL} ${e2e_payload_dir}
          ${TALMO_TDS_SERVER_RECORD})
set_tests_properties(blackbox_freetds_update_run PROPERTIES
  LABELS blackbox TIMEOUT 240 FIXTURES_REQUIRED tds_server)
talmo_on_x_display(blackbox_freetds_update_run)
