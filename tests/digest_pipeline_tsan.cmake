# The digest pipeline's tests once more under ThreadSanitizer, which finds a race between its
# two threads even where the outcome happens to come out right. It can't share a program
# with AddressSanitizer, so these tests are built apart, with the pipeline's own source only.
if(NOT WIN32 AND NOT QUORL_SANITIZE)
    add_executable(digest_pipeline_tsan_tests ${CMAKE_CURRENT_LIST_DIR}/digest_pipeline_test.cpp
                                              ${PROJECT_SOURCE_DIR}/src/net/digest_pipeline.cpp)
    target_include_directories(digest_pipeline_tsan_tests PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                                  ${CMAKE_CURRENT_LIST_DIR})
    target_compile_options(digest_pipeline_tsan_tests PRIVATE -fsanitize=thread -g)
    target_link_options(digest_pipeline_tsan_tests PRIVATE -fsanitize=thread)
    target_link_libraries(digest_pipeline_tsan_tests PRIVATE GTest::gtest_main GTest::gmock)
    add_test(NAME digest_pipeline_tsan COMMAND digest_pipeline_tsan_tests)
endif()
