# The fake java of the process, probe and launcher tests: a shell script natively, a small
# java.exe for Windows. Tests copy it to where they want a java.
if(WIN32)
    add_executable(fake_java ${CMAKE_CURRENT_LIST_DIR}/support/fake_java.cpp)
    target_compile_definitions(fake_java PRIVATE UNICODE _UNICODE)
    target_link_libraries(fake_java PRIVATE shell32)
    # In a folder of its own, which no lookup searches unless a test puts it on the PATH.
    set_target_properties(fake_java PROPERTIES OUTPUT_NAME java
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake-java)
    add_dependencies(quorl_tests fake_java)
    # Wine shows the build tree as drive Z:; a bare "/..." would mean the current drive.
    target_compile_definitions(quorl_tests PRIVATE "QUORL_FAKE_JAVA=\"Z:$<TARGET_FILE:fake_java>\"")

    # Whether a detached child leaves our console can only be seen when there is one: under a
    # pseudo terminal Wine gives the test process a console.
    find_program(QUORL_SCRIPT script)
    if(QUORL_SCRIPT AND CMAKE_CROSSCOMPILING_EMULATOR)
        add_test(NAME process.detached_from_console
                 COMMAND ${QUORL_SCRIPT} -qec "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quorl_tests> --gtest_filter=ProcessConsole.*" /dev/null)
        set_tests_properties(process.detached_from_console PROPERTIES
                             ENVIRONMENT QUORL_TEST_EXPECT_CONSOLE=1)
    endif()
else()
    target_compile_definitions(quorl_tests PRIVATE
        "QUORL_FAKE_JAVA=\"${CMAKE_CURRENT_LIST_DIR}/support/fake-java\"")
endif()
