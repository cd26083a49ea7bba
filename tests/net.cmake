# The HTTP client's live tests: the Live* suites of quorl_tests, run while the local HTTP and
# HTTPS test servers are up. Their test CA is made under the build folder.
set(quorl_with_test_servers ${CMAKE_CURRENT_LIST_DIR}/support/with-test-servers)
set(quorl_test_ca_dir ${CMAKE_CURRENT_BINARY_DIR}/test-ca)

if(WIN32)
    # Makes the test CA trusted inside the test Wine prefix.
    add_executable(trust_ca ${CMAKE_CURRENT_LIST_DIR}/support/trust_ca.cpp)
    target_link_libraries(trust_ca PRIVATE crypt32)
    add_dependencies(quorl_tests trust_ca)
    # The emulator is added only to commands that name a target, so wine-run is explicit.
    add_test(NAME http_live
             COMMAND ${quorl_with_test_servers} --trust-in-wine $<TARGET_FILE:trust_ca>
                     ${quorl_test_ca_dir} ${CMAKE_CURRENT_LIST_DIR}/support/wine-run
                     $<TARGET_FILE:quorl_tests> --gtest_filter=Live*)
else()
    add_test(NAME http_live
             COMMAND ${quorl_with_test_servers} ${quorl_test_ca_dir} $<TARGET_FILE:quorl_tests>
                     --gtest_filter=Live*)
endif()
