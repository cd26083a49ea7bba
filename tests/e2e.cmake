# End-to-end runs of whole programs against local stand-in servers. The addresses
# are built into the program, so its variants here point at a fixed loopback port,
# and the tests that use it take turns (RESOURCE_LOCK).
if(WIN32)
    set(QUORL_E2E_PORT 47444 CACHE STRING "Loopback port of the end-to-end stand-ins")
    set(quorl_e2e_platform windows)
else()
    set(QUORL_E2E_PORT 47443 CACHE STRING "Loopback port of the end-to-end stand-ins")
    set(quorl_e2e_platform linux)
endif()
set(quorl_e2e_dir "${CMAKE_CURRENT_BINARY_DIR}/e2e")
set(quorl_e2e_origin "https://localhost:${QUORL_E2E_PORT}")

# quorl_e2e_config_at(<file> <origin> <check_jre> <jre_version> [<more fields>]): a test
# configuration whose release API and launcher jar are at <origin>; the fields after user_agent,
# when given, are JSON members each preceded by a comma.
function(quorl_e2e_config_at config origin check_jre jre_version)
    set(more_fields "${ARGN}")
    file(CONFIGURE OUTPUT "${config}" CONTENT "{
  \"project_name\": \"QUORL\",
  \"jre_version\": \"${jre_version}\",
  \"launcher_url\": \"${origin}/QUORL.jar\",
  \"check_jre\": ${check_jre},
  \"user_agent\": \"QUORL e2e\"${more_fields}
}")
endfunction()
# The same at the stand-ins' origin.
function(quorl_e2e_config config check_jre jre_version)
    quorl_e2e_config_at("${config}" "${quorl_e2e_origin}" ${check_jre} "${jre_version}" "${ARGN}")
endfunction()

# quorl_e2e_variant_at(<target> <origin> <check_jre> <jre_version> [<more fields>]): the program
# built with that test configuration.
function(quorl_e2e_variant_at target origin check_jre jre_version)
    set(config "${quorl_e2e_dir}/${target}.json")
    quorl_e2e_config_at("${config}" "${origin}" ${check_jre} "${jre_version}" "${ARGN}")
    quorl_add_launcher(${target} ${target} "${config}" "${origin}")
endfunction()
# The same at the stand-ins' origin.
function(quorl_e2e_variant target check_jre jre_version)
    quorl_e2e_variant_at(${target} "${quorl_e2e_origin}" ${check_jre} "${jre_version}" "${ARGN}")
endfunction()
quorl_e2e_variant(quorl-e2e false "8u232+10")
quorl_e2e_variant(quorl-e2e-probe true "8u232+10")
# The same program built later with a newer runtime version.
quorl_e2e_variant(quorl-e2e-next false "8u242+7")
# With the system's proxy settings in use; the second at a name that only the tests' proxy
# resolves, as on a network where nothing but the proxy reaches the outside.
quorl_e2e_variant(quorl-e2e-proxy false "8u232+10" ",
  \"use_system_proxy\": true")
quorl_e2e_variant_at(quorl-e2e-proxy-only "https://origin.proxy-only.test:${QUORL_E2E_PORT}" false
                     "8u232+10" ",
  \"use_system_proxy\": true")

# Test-only signing keys, made by openssl once per build folder: a P-256 key that signs the
# launcher jars the tests serve, and a P-384 key that the program must refuse.
set(quorl_e2e_signing "${quorl_e2e_dir}/signing")
function(quorl_e2e_public_key curve name result)
    set(key "${quorl_e2e_signing}/${name}.key")
    if(NOT EXISTS "${key}")
        file(MAKE_DIRECTORY "${quorl_e2e_signing}")
        execute_process(COMMAND openssl ecparam -name ${curve} -genkey -noout -out "${key}.new"
                        COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME "${key}.new" "${key}")
    endif()
    execute_process(COMMAND openssl pkey -in "${key}" -pubout -outform DER
                    COMMAND openssl base64 -A
                    OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(${result} "${public_key}" PARENT_SCOPE)
endfunction()
quorl_e2e_public_key(prime256v1 p256 quorl_e2e_p256_public)
quorl_e2e_public_key(secp384r1 p384 quorl_e2e_p384_public)
set(quorl_e2e_signature_url "${quorl_e2e_origin}/QUORL.jar.sig")
quorl_e2e_variant(quorl-e2e-signed false "8u232+10" ",
  \"launcher_signing_key\": \"${quorl_e2e_p256_public}\",
  \"launcher_signature_url\": \"${quorl_e2e_signature_url}\"")
quorl_e2e_variant(quorl-e2e-key-without-url false "8u232+10" ",
  \"launcher_signing_key\": \"${quorl_e2e_p256_public}\"")
quorl_e2e_variant(quorl-e2e-key-not-p256 false "8u232+10" ",
  \"launcher_signing_key\": \"${quorl_e2e_p384_public}\",
  \"launcher_signature_url\": \"${quorl_e2e_signature_url}\"")

if(WIN32)
    # A DLL that marks its own loading, planted beside copies of the program under the names
    # of system libraries, and a program that imports one of those at load time to show that
    # a planted DLL is noticed.
    add_library(planted_dll SHARED ${CMAKE_CURRENT_LIST_DIR}/support/planted_dll.c)
    set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
    add_executable(bcrypt_importer ${CMAKE_CURRENT_LIST_DIR}/support/bcrypt_importer.c)
    target_link_libraries(bcrypt_importer PRIVATE bcrypt)

    # Another program holding a fresh file open without delete sharing for a moment.
    add_executable(hold_file ${CMAKE_CURRENT_LIST_DIR}/support/hold_file.cpp)
    target_compile_definitions(hold_file PRIVATE UNICODE _UNICODE)
    target_link_options(hold_file PRIVATE -municode)
    set(quorl_e2e_java $<TARGET_FILE:fake_java>)
    set(quorl_e2e_java_dependency fake_java)
    set(quorl_e2e_windows_env
        "QUORL_E2E_WINE_RUN=${CMAKE_CURRENT_LIST_DIR}/support/wine-run"
        "QUORL_E2E_TRUST_CA=$<TARGET_FILE:trust_ca>"
        "QUORL_E2E_SHIPPED_PROGRAM=$<TARGET_FILE:quorl_launcher_exe>"
        "QUORL_E2E_PLANTED_DLL=$<TARGET_FILE:planted_dll>"
        "QUORL_E2E_BCRYPT_IMPORTER=$<TARGET_FILE:bcrypt_importer>"
        "QUORL_E2E_OBJDUMP=${CMAKE_OBJDUMP}"
        "QUORL_E2E_UNIT_TESTS=$<TARGET_FILE:quorl_tests>"
        "QUORL_E2E_READ_VERSION_INFO=$<TARGET_FILE:read_version_info>"
        "QUORL_E2E_HOLD_FILE=$<TARGET_FILE:hold_file>")
else()
    set(quorl_e2e_java "${CMAKE_CURRENT_LIST_DIR}/support/fake-java")
    set(quorl_e2e_java_dependency "${quorl_e2e_java}")
    set(quorl_e2e_windows_env)
endif()

# quorl_e2e_pinned_variant(<target> <jre_version> <java_version>): the program pinned to the
# runtime archive of that java version that the tests serve. The archive holds the fake java,
# which the Windows build makes, so the archive is made and its SHA-256 taken by the build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(quorl_e2e_pin_script "${CMAKE_CURRENT_LIST_DIR}/e2e/pin-served-runtime")
function(quorl_e2e_pinned_variant target jre_version java_version)
    set(template "${quorl_e2e_dir}/${target}.json.in")
    set(config "${quorl_e2e_dir}/${target}.json")
    quorl_e2e_config("${template}" false "${jre_version}" ",
  \"jre_sha256\": \"SHA256_OF_THE_SERVED_ARCHIVE\"")
    add_custom_command(OUTPUT "${config}"
        COMMAND "${CMAKE_COMMAND}" -E env "QUORL_E2E_PLATFORM=${quorl_e2e_platform}"
                "QUORL_E2E_FAKE_JAVA=${quorl_e2e_java}" "QUORL_E2E_WORK=${quorl_e2e_dir}"
                "${Python3_EXECUTABLE}" "${quorl_e2e_pin_script}" "${java_version}" "${template}"
                "${config}"
        DEPENDS "${template}" "${quorl_e2e_pin_script}" "${CMAKE_CURRENT_LIST_DIR}/e2e/harness.py"
                ${quorl_e2e_java_dependency}
        COMMENT "Pinning ${target} to the runtime archive the tests serve" VERBATIM)
    quorl_add_launcher(${target} ${target} "${config}" "${quorl_e2e_origin}" BUILT)
endfunction()
quorl_e2e_pinned_variant(quorl-e2e-pinned "8u232+10" "1.8.0_232")
quorl_e2e_pinned_variant(quorl-e2e-next-pinned "8u242+7" "1.8.0_242")
quorl_e2e_variant(quorl-e2e-pin-upper-case false "8u232+10" ",
  \"jre_sha256\": \"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\"")

file(GLOB quorl_e2e_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/e2e/test_*.py")
foreach(script IN LISTS quorl_e2e_tests)
    get_filename_component(name "${script}" NAME_WE)
    add_test(NAME e2e.${name}
             COMMAND ${CMAKE_COMMAND} -E env
                 "QUORL_E2E_PROGRAM=$<TARGET_FILE:quorl-e2e>"
                 "QUORL_E2E_PROBE_PROGRAM=$<TARGET_FILE:quorl-e2e-probe>"
                 "QUORL_E2E_NEXT_PROGRAM=$<TARGET_FILE:quorl-e2e-next>"
                 "QUORL_E2E_PROXY_PROGRAM=$<TARGET_FILE:quorl-e2e-proxy>"
                 "QUORL_E2E_PROXY_ONLY_PROGRAM=$<TARGET_FILE:quorl-e2e-proxy-only>"
                 "QUORL_E2E_SIGNED_PROGRAM=$<TARGET_FILE:quorl-e2e-signed>"
                 "QUORL_E2E_KEY_WITHOUT_URL_PROGRAM=$<TARGET_FILE:quorl-e2e-key-without-url>"
                 "QUORL_E2E_KEY_NOT_P256_PROGRAM=$<TARGET_FILE:quorl-e2e-key-not-p256>"
                 "QUORL_E2E_PINNED_PROGRAM=$<TARGET_FILE:quorl-e2e-pinned>"
                 "QUORL_E2E_NEXT_PINNED_PROGRAM=$<TARGET_FILE:quorl-e2e-next-pinned>"
                 "QUORL_E2E_PIN_UPPER_CASE_PROGRAM=$<TARGET_FILE:quorl-e2e-pin-upper-case>"
                 "QUORL_E2E_SIGNING_KEY=${quorl_e2e_signing}/p256.key"
                 "QUORL_E2E_PLATFORM=${quorl_e2e_platform}"
                 "QUORL_E2E_PORT=${QUORL_E2E_PORT}"
                 "QUORL_E2E_FAKE_JAVA=${quorl_e2e_java}"
                 "QUORL_E2E_CA_DIR=${quorl_e2e_dir}/ca"
                 "QUORL_E2E_WORK=${quorl_e2e_dir}"
                 ${quorl_e2e_windows_env}
                 ${CMAKE_CURRENT_LIST_DIR}/e2e/run ${script})
    set_tests_properties(e2e.${name} PROPERTIES RESOURCE_LOCK quorl_e2e TIMEOUT 1200)
endforeach()
