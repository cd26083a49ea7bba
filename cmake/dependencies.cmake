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
    # A later run does little besides starting the launcher, so loading and relocating shared
    # libraries (libzip, libstdc++) would be half of its time. scripts/setup builds libzip
    # without its crypto backends into .cache/native, as for mingw; with it, everything but
    # glibc is linked in statically. Sanitizer and fuzz builds keep the shared libraries
    # (Debian's libzip brings libcrypto along at start there).
    # OpenSSL is linked in no build: a later run needs none of it, yet its tables of addresses
    # would be relocated at every start, linked in or loaded. The code that needs it loads the
    # system's libcrypto.so.3 and libssl.so.3 when it first runs
    # (src/platform/posix/openssl_library.h), the same way in every build, so that what is
    # tested is what ships; only its headers are used here.
    find_package(OpenSSL 3 REQUIRED)
    target_include_directories(quorl_dependencies SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
    target_link_libraries(quorl_dependencies INTERFACE ${CMAKE_DL_LIBS})
    if(NOT DEFINED QUORL_NATIVE_PREFIX)
        set(QUORL_NATIVE_PREFIX "${PROJECT_SOURCE_DIR}/.cache/native")
    endif()
    if(EXISTS "${QUORL_NATIVE_PREFIX}/lib/libzip.a" AND NOT QUORL_SANITIZE AND NOT QUORL_FUZZ)
        set(QUORL_STATIC_NATIVE ON)
        find_library(QUORL_LIBZIP_STATIC libzip.a PATHS "${QUORL_NATIVE_PREFIX}/lib"
                     NO_DEFAULT_PATH REQUIRED)
        find_library(QUORL_LIBBZ2_STATIC libbz2.a REQUIRED)
        find_library(QUORL_LIBZ_STATIC libz.a REQUIRED)
        find_package(Threads REQUIRED)
        target_include_directories(quorl_dependencies SYSTEM BEFORE INTERFACE
                                   "${QUORL_NATIVE_PREFIX}/include")
        target_link_libraries(quorl_dependencies INTERFACE
            ${QUORL_LIBZIP_STATIC} ${QUORL_LIBBZ2_STATIC} ${QUORL_LIBZ_STATIC} Threads::Threads)
    else()
        set(QUORL_STATIC_NATIVE OFF)
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
        find_package(BZip2 REQUIRED)
        find_package(ZLIB REQUIRED)
        target_link_libraries(quorl_dependencies INTERFACE
            PkgConfig::LIBZIP BZip2::BZip2 ZLIB::ZLIB)
    endif()
endif()
