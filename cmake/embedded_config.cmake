if(CMAKE_SCRIPT_MODE_FILE)
    # Run by the build on its own (see quorl_write_config_header): the project's policies.
    cmake_minimum_required(VERSION 3.25)
endif()

# The configuration is part of the program. quorl_embed_config(<dir> <config file or "">)
# writes <dir>/embedded_config_text.h holding the file's text byte for byte, or, for
# an empty file name, the default text for QUORL_DOWNLOAD_HOST.
function(quorl_embed_config generated_dir config_file)
    if(config_file)
        set(source "${config_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config_file}")
    else()
        set(source "${generated_dir}/default-config.json")
        file(CONFIGURE OUTPUT "${source}" CONTENT
"{
  \"project_name\": \"QUORL\",
  \"jre_version\": \"8u232+10\",
  \"launcher_url\": \"https://${QUORL_DOWNLOAD_HOST}/QUORL.jar\",
  \"check_jre\":true
}" @ONLY)
    endif()

    quorl_write_config_header("${source}" "${generated_dir}/embedded_config_text.h")
endfunction()

# quorl_write_config_header(<config file> <header>): the header holding the file's text byte
# for byte. Also run by the build (cmake -DCONFIG_FILE=... -DCONFIG_HEADER=... -P this file)
# for a configuration that the build itself makes.
function(quorl_write_config_header source header)
    file(READ "${source}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once
// Generated from ${source}; do not edit.
#include <string_view>
namespace quorl {
inline constexpr char embedded_config_bytes[] = {@bytes@ '\\0'};
inline constexpr std::string_view embedded_config_text{embedded_config_bytes, sizeof embedded_config_bytes - 1};
}
" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    quorl_write_config_header("${CONFIG_FILE}" "${CONFIG_HEADER}")
    return()
endif()

# quorl_add_launcher(<target> <output name> <config file or ""> <release API> [BUILT]): the
# program, built with the given configuration and release API. With BUILT, the configuration
# file is one that a custom command of the build makes, and is embedded once it is made.
function(quorl_add_launcher target output_name config_file release_api)
    set(generated_dir "${PROJECT_BINARY_DIR}/generated/${target}")
    set(header "${generated_dir}/embedded_config_text.h")
    if("${ARGN}" STREQUAL "BUILT")
        add_custom_command(OUTPUT "${header}"
            COMMAND "${CMAKE_COMMAND}" "-DCONFIG_FILE=${config_file}" "-DCONFIG_HEADER=${header}"
                    -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            DEPENDS "${config_file}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" VERBATIM)
    else()
        quorl_embed_config("${generated_dir}" "${config_file}")
    endif()
    add_executable(${target} "${PROJECT_SOURCE_DIR}/src/bootstrap/main.cpp" "${header}")
    target_include_directories(${target} PRIVATE "${generated_dir}")
    target_compile_definitions(${target} PRIVATE "QUORL_RELEASE_API=\"${release_api}\"")
    target_link_libraries(${target} PRIVATE quorl_core)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
    if(QUORL_STATIC_NATIVE)
        # Position-independent, so that the code that parses network input sits at a random
        # place. Every address in the program's own tables (libstdc++'s, libzip's) is then
        # rewritten by the loader at every start, which is why OpenSSL, with ~20,000 of them,
        # is loaded only by the code that needs it; packed, the rest's relocations take a few
        # hundred entries instead of pages. Bound at start (-z now), the whole relocated part
        # is then made read-only (full RELRO).
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -pie
                            -Wl,-z,relro,-z,now -Wl,-z,pack-relative-relocs)
    endif()
    if(WIN32)
        set(resources "${PROJECT_SOURCE_DIR}/resources")
        target_sources(${target} PRIVATE "${resources}/quorl.rc")
        # The resource compiler reports no dependencies of its own.
        set_source_files_properties("${resources}/quorl.rc" PROPERTIES
            OBJECT_DEPENDS "${resources}/quorl.ico;${resources}/quorl.manifest")
    endif()
endfunction()
