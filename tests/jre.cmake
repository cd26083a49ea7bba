# ZIP archives for the extraction tests, made on the build host by real tools (Python's
# zipfile, Info-ZIP's zip): a Windows test binary under Wine could not run them itself.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORL_TEST_ZIPS_DIR "${CMAKE_CURRENT_BINARY_DIR}/test-zips")
add_custom_command(
    OUTPUT "${QUORL_TEST_ZIPS_DIR}/stamp"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/support/make-test-zips.py"
            "${QUORL_TEST_ZIPS_DIR}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/support/make-test-zips.py"
    COMMENT "Making the test ZIP archives")
add_custom_target(quorl_test_zips DEPENDS "${QUORL_TEST_ZIPS_DIR}/stamp")
add_dependencies(quorl_tests quorl_test_zips)
if(WIN32)
    # Wine shows the build tree as drive Z:; a bare "/..." would mean the current drive.
    target_compile_definitions(quorl_tests PRIVATE "QUORL_TEST_ZIPS_DIR=\"Z:${QUORL_TEST_ZIPS_DIR}\"")
else()
    target_compile_definitions(quorl_tests PRIVATE "QUORL_TEST_ZIPS_DIR=\"${QUORL_TEST_ZIPS_DIR}\"")
endif()
