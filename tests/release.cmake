# scripts/release end to end: reproducible bytes across folders, and a signed release. It builds
# the Windows program twice from scratch, so it takes a few minutes.
if(WIN32)
    add_test(NAME release.reproducible_and_signed
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/release/check-release
                     "${CMAKE_CURRENT_BINARY_DIR}/release-check")
    set_tests_properties(release.reproducible_and_signed PROPERTIES TIMEOUT 1500 PROCESSORS 2)
endif()
