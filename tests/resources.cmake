# QUORLLauncher.exe carries a version block, a multi-size icon and an application manifest:
# read them back from the built program with Windows' own version, resource and activation
# context functions. The product version names the build: the version, the commit and the first
# 12 hex digits of the SHA-256 of the configuration file built in.
if(WIN32)
    add_executable(read_version_info ${CMAKE_CURRENT_LIST_DIR}/support/read_version_info.cpp)
    target_compile_definitions(read_version_info PRIVATE UNICODE _UNICODE)
    target_link_options(read_version_info PRIVATE -municode)
    target_link_libraries(read_version_info PRIVATE version)

    if(QUORL_CONFIG_FILE)
        set(config "${QUORL_CONFIG_FILE}")
    else()
        set(config "${PROJECT_BINARY_DIR}/generated/quorl_launcher_exe/default-config.json")
    endif()
    file(SHA256 "${config}" config_digest)
    string(SUBSTRING "${config_digest}" 0 12 config_digest)
    set(QUORL_EXPECTED_RESOURCES
        ProductName=QUORLLauncher
        "ProductVersion=0.1.1 (commit ${QUORL_BUILD_COMMIT}, config ${config_digest})"
        FileVersion=0.1.1
        FixedFileVersion=0.1.1.0
        FixedProductVersion=0.1.1.0
        CompanyName=QUORL
        "FileDescription=QUORL launcher bootstrapper"
        OriginalFilename=QUORLLauncher.exe
        IconGroups=1
        IconImages=4
        ManifestRunLevel=asInvoker
        ManifestUiAccess=false
        ManifestLongPathAware=true
        ManifestCompatibility=4)
    add_test(NAME resources.version_and_icon
             COMMAND read_version_info $<TARGET_FILE:quorl_launcher_exe> ${QUORL_EXPECTED_RESOURCES})

    # The reader must notice a wrong value, or the test above proves nothing.
    add_test(NAME resources.reader_reports_mismatch
             COMMAND read_version_info $<TARGET_FILE:quorl_launcher_exe> ProductVersion=9.9.9)
    set_tests_properties(resources.reader_reports_mismatch PROPERTIES
        PASS_REGULAR_EXPRESSION
            "mismatch: ProductVersion is \"0\\.1\\.1 \\(commit [^,]+, config [0-9a-f]+\\)\", expected \"9\\.9\\.9\"")

    # A program built without the resource script has no manifest, and the reader says so.
    add_test(NAME resources.reader_reports_missing_manifest
             COMMAND read_version_info $<TARGET_FILE:read_version_info> ManifestRunLevel=asInvoker)
    set_tests_properties(resources.reader_reports_missing_manifest PROPERTIES
        PASS_REGULAR_EXPRESSION
            "mismatch: ManifestRunLevel is \"<missing>\", expected \"asInvoker\"")
endif()
