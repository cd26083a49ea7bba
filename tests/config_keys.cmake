# The build's check of a configuration file's keys: cmake runs on the build machine only, so
# the test is the native build's.
if(NOT WIN32)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME config_keys.misspelled_key_refused
             COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/config_keys/config_keys_test.py"
                     "${CMAKE_COMMAND}")
endif()
