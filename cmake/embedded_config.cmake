# The configuration is part of the program: either a file given at build time,
# embedded byte for byte, or the default text for QUORL_DOWNLOAD_HOST.
set(QUORL_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")

if(QUORL_CONFIG_FILE)
    set(quorl_config_source "${QUORL_CONFIG_FILE}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORL_CONFIG_FILE}")
else()
    set(quorl_config_source "${QUORL_GENERATED_DIR}/default-config.json")
    file(CONFIGURE OUTPUT "${quorl_config_source}" CONTENT
"{
  \"project_name\": \"QUORL\",
  \"jre_version\": \"8u232+10\",
  \"launcher_url\": \"https://${QUORL_DOWNLOAD_HOST}/QUORL.jar\",
  \"check_jre\":true
}" @ONLY)
endif()

file(READ "${quorl_config_source}" quorl_config_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," quorl_config_bytes "${quorl_config_hex}")
file(CONFIGURE OUTPUT "${QUORL_GENERATED_DIR}/embedded_config_text.h" CONTENT
"#pragma once
// Generated from ${quorl_config_source}; do not edit.
#include <string_view>
namespace quorl {
inline constexpr char embedded_config_bytes[] = {@quorl_config_bytes@ '\\0'};
inline constexpr std::string_view embedded_config_text{embedded_config_bytes, sizeof embedded_config_bytes - 1};
}
" @ONLY)
