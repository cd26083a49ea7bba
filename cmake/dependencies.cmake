# One interface target that carries every third-party library of the program.
add_library(quorl_dependencies INTERFACE)

if(WIN32)
    # nlohmann/json is header-only; expose Debian's copy alone, not the rest of
    # the host's /usr/include, to the cross compiler.
    set(quorl_json_include "${PROJECT_BINARY_DIR}/json-include")
    file(MAKE_DIRECTORY "${quorl_json_include}")
    file(CREATE_LINK /usr/include/nlohmann "${quorl_json_include}/nlohmann" SYMBOLIC)
    target_include_directories(quorl_dependencies SYSTEM INTERFACE "${quorl_json_include}")
else()
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(quorl_dependencies INTERFACE nlohmann_json::nlohmann_json)
endif()

if(WIN32)
    # Debian has no mingw packages of these; scripts/setup cross-builds them.
    find_library(QUORL_LIBZIP zip PATHS "${QUORL_MINGW_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
    find_library(QUORL_LIBBZ2 bz2 PATHS "${QUORL_MINGW_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
    find_package(ZLIB REQUIRED)
    target_include_directories(quorl_dependencies SYSTEM INTERFACE "${QUORL_MINGW_PREFIX}/include")
    target_link_libraries(quorl_dependencies INTERFACE
        ${QUORL_LIBZIP} ${QUORL_LIBBZ2} ZLIB::ZLIB
        # Only libraries that Windows always loads from its own folder: secur32, crypt32
        # and bcrypt are loaded from there by the code that uses them.
        ws2_32 shell32 ole32 uuid advapi32)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
    find_package(BZip2 REQUIRED)
    find_package(ZLIB REQUIRED)
    find_package(OpenSSL 3 REQUIRED)
    target_link_libraries(quorl_dependencies INTERFACE
        PkgConfig::LIBZIP BZip2::BZip2 ZLIB::ZLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
