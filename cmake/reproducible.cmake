# The same sources and configuration give the same bytes, whatever folder they are built in
# and whenever: build paths are written relative to the tree, and the Windows linker writes
# no time stamp. GCC takes the last matching map first, so the build folder, which may lie
# inside the source tree, is named after it.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
