if(CMAKE_SCRIPT_MODE_FILE)
    # Run by the build on its own (see quorl_write_config_header): the project's policies.
    cmake_minimum_required(VERSION 3.25)
endif()

# The program's own list of the keys it reads.
set(QUORL_CONFIG_FIELD_NAMES_FILE "${CMAKE_CURRENT_LIST_DIR}/../src/config/field_names.h")

# quorl_config_field_names(<result>): the keys the program reads, from its own list.
function(quorl_config_field_names result)
    file(READ "${QUORL_CONFIG_FIELD_NAMES_FILE}" code)
    string(REGEX MATCH "config_field_names = [{][^}]*[}]" list "${code}")
    string(REGEX MATCHALL "\"[a-z0-9_]+\"" quoted "${list}")
    string(REPLACE "\"" "" names "${quoted}")
    if(NOT names)
        message(FATAL_ERROR "no configuration keys found in ${QUORL_CONFIG_FIELD_NAMES_FILE}")
    endif()
    set(${result} ${names} PARENT_SCOPE)
endfunction()

# quorl_edit_distance(<a> <b> <result>): the fewest single-character insertions, deletions and
# replacements that make one text the other.
function(quorl_edit_distance a b result)
    string(LENGTH "${a}" a_length)
    string(LENGTH "${b}" b_length)
    set(previous_row "")
    foreach(j RANGE 0 ${b_length})
        list(APPEND previous_row ${j})
    endforeach()
    set(i 0)
    while(i LESS a_length)
        string(SUBSTRING "${a}" ${i} 1 a_char)
        math(EXPR row_start "${i} + 1")
        set(row ${row_start})
        set(j 1)
        while(j LESS_EQUAL b_length)
            math(EXPR before "${j} - 1")
            string(SUBSTRING "${b}" ${before} 1 b_char)
            list(GET previous_row ${before} diagonal)
            list(GET previous_row ${j} above)
            list(GET row ${before} left)
            if(a_char STREQUAL b_char)
                set(best ${diagonal})
            else()
                math(EXPR best "${diagonal} + 1")
            endif()
            math(EXPR above "${above} + 1")
            math(EXPR left "${left} + 1")
            foreach(other ${above} ${left})
                if(other LESS best)
                    set(best ${other})
                endif()
            endforeach()
            list(APPEND row ${best})
            math(EXPR j "${j} + 1")
        endwhile()
        set(previous_row ${row})
        math(EXPR i "${i} + 1")
    endwhile()
    list(GET previous_row ${b_length} distance)
    set(${result} ${distance} PARENT_SCOPE)
endfunction()

# quorl_check_config_keys(<config file>): fails the build on a key of the file's object that the
# program doesn't read, naming the nearest one it does (case aside, so that a key in the wrong
# case names its right spelling). The program skips such a key, so a misspelled optional key
# would silently leave out what it configures. Keys beginning with "_" are comments. A text that
# is not a JSON object is left to the program, which refuses it at start.
function(quorl_check_config_keys source)
    file(READ "${source}" text)
    string(JSON type ERROR_VARIABLE not_json TYPE "${text}")
    if(not_json OR NOT type STREQUAL "OBJECT")
        return()
    endif()
    quorl_config_field_names(known)
    string(JSON count LENGTH "${text}")
    set(index 0)
    while(index LESS count)
        string(JSON key MEMBER "${text}" ${index})
        math(EXPR index "${index} + 1")
        if(key MATCHES "^_" OR key IN_LIST known)
            continue()
        endif()
        string(TOLOWER "${key}" lower_key)
        set(nearest "")
        foreach(name IN LISTS known)
            quorl_edit_distance("${lower_key}" "${name}" distance)
            if(nearest STREQUAL "" OR distance LESS nearest_distance)
                set(nearest "${name}")
                set(nearest_distance ${distance})
            endif()
        endforeach()
        message(FATAL_ERROR "${source}: unknown key '${key}' — did you mean '${nearest}'? "
                            "(keys beginning with '_' are comments)")
    endwhile()
endfunction()

# quorl_commit(<result>): the commit the program is built from, for its identity: QUORL_COMMIT
# when given, else HEAD's hash (12 digits) with "-dirty" after it when a tracked file differs
# from it, or "unknown" outside a git checkout of this tree. Asked when CMake configures; the configuration
# is made again when HEAD moves or the index changes.
function(quorl_commit result)
    if(QUORL_COMMIT)
        set(${result} "${QUORL_COMMIT}" PARENT_SCOPE)
        return()
    endif()
    set(git git -C "${PROJECT_SOURCE_DIR}")
    # A copy of the tree without .git inside another checkout is outside git too.
    execute_process(COMMAND ${git} rev-parse --show-toplevel RESULT_VARIABLE failed
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
        execute_process(COMMAND ${git} rev-parse --short=12 HEAD RESULT_VARIABLE failed
                        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(failed OR NOT top STREQUAL source)
        set(${result} unknown PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${git} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
        string(APPEND commit "-dirty")
    endif()
    execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path HEAD
                            --git-path index --git-path packed-refs --symbolic-full-name HEAD
                    OUTPUT_VARIABLE git_files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" git_files "${git_files}")
    list(POP_BACK git_files branch)
    execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path "${branch}"
                    OUTPUT_VARIABLE branch_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(file IN LISTS git_files branch_file)
        if(EXISTS "${file}")
            set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                         CMAKE_CONFIGURE_DEPENDS "${file}")
        endif()
    endforeach()
    set(${result} "${commit}" PARENT_SCOPE)
endfunction()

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

    quorl_write_config_header("${source}" "${generated_dir}" "${PROJECT_VERSION}"
                              "${QUORL_BUILD_COMMIT}")
endfunction()

# quorl_write_config_header(<config file> <dir> <version> <commit>): after checking the file's
# keys, <dir>/embedded_config_text.h holding its text byte for byte, and <dir>/build_identity.h
# naming the build (version, commit and the first 12 hex digits of the text's SHA-256) for the
# run log and, through the resource compiler, the version block. Also run by the build
# (cmake -DCONFIG_FILE=... -DGENERATED_DIR=... -DVERSION=... -DCOMMIT=... -P this file) for a
# configuration that the build itself makes.
function(quorl_write_config_header source generated_dir version commit)
    quorl_check_config_keys("${source}")
    file(SHA256 "${source}" digest)
    string(SUBSTRING "${digest}" 0 12 digest)
    file(CONFIGURE OUTPUT "${generated_dir}/build_identity.h" CONTENT
"#pragma once
// Generated from ${source}; do not edit. Read by the resource compiler too: macros only.
#define QUORL_COMMIT \"@commit@\"
#define QUORL_CONFIG_DIGEST \"@digest@\"
#define QUORL_BUILD_IDENTITY \"@version@ (commit @commit@, config @digest@)\"
" @ONLY)

    file(READ "${source}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    file(CONFIGURE OUTPUT "${generated_dir}/embedded_config_text.h" CONTENT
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
    quorl_write_config_header("${CONFIG_FILE}" "${GENERATED_DIR}" "${VERSION}" "${COMMIT}")
    return()
endif()

set(QUORL_COMMIT "" CACHE STRING
    "The commit named in the program's identity; empty: asked of git when CMake configures")
quorl_commit(QUORL_BUILD_COMMIT)

# quorl_add_launcher(<target> <output name> <config file or ""> <release API> [BUILT]): the
# program, built with the given configuration and release API. With BUILT, the configuration
# file is one that a custom command of the build makes, and is embedded once it is made.
function(quorl_add_launcher target output_name config_file release_api)
    set(generated_dir "${PROJECT_BINARY_DIR}/generated/${target}")
    set(header "${generated_dir}/embedded_config_text.h")
    set(identity "${generated_dir}/build_identity.h")
    if("${ARGN}" STREQUAL "BUILT")
        add_custom_command(OUTPUT "${header}" "${identity}"
            COMMAND "${CMAKE_COMMAND}" "-DCONFIG_FILE=${config_file}"
                    "-DGENERATED_DIR=${generated_dir}" "-DVERSION=${PROJECT_VERSION}"
                    "-DCOMMIT=${QUORL_BUILD_COMMIT}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
            DEPENDS "${config_file}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
                    "${QUORL_CONFIG_FIELD_NAMES_FILE}" VERBATIM)
    else()
        quorl_embed_config("${generated_dir}" "${config_file}")
    endif()
    add_executable(${target} "${PROJECT_SOURCE_DIR}/src/bootstrap/main.cpp" "${header}"
                   "${identity}")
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
        # The shared resource script, after this build's identity: a script per program, so
        # that it can name that program's identity among its dependencies, which the resource
        # compiler doesn't report by itself.
        set(resources "${PROJECT_SOURCE_DIR}/resources")
        set(script "${generated_dir}/program.rc")
        file(CONFIGURE OUTPUT "${script}" CONTENT
"#include \"build_identity.h\"
#include \"quorl.rc\"
")
        target_sources(${target} PRIVATE "${script}")
        set_source_files_properties("${script}" PROPERTIES
            INCLUDE_DIRECTORIES "${generated_dir};${resources}"
            OBJECT_DEPENDS "${identity};${resources}/quorl.rc;${resources}/quorl.ico;${resources}/quorl.manifest")
    endif()
endfunction()
