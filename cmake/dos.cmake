# MORVANE.COM, the MS-DOS program (toolchain cmake/dos-i386.cmake): the
# command linked with its own start-up and C functions, made a flat .COM,
# its tests in DOSBox (tests/dos) and its package.

# The start of the program, its command line and the C functions the code
# calls belong to the program, not to the library the tests would share.
target_sources(morvane PRIVATE src/platform/start_dos.cpp src/platform/command_line_dos.cpp
                               src/platform/c_library_dos.cpp)
# No loop in the C functions may become a call to the function it is in.
set_source_files_properties(src/platform/c_library_dos.cpp TARGET_DIRECTORY morvane PROPERTIES
                            COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
set_target_properties(morvane PROPERTIES OUTPUT_NAME morvane SUFFIX .elf LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/dos.ld)

set(MORVANE_COM_FILE ${PROJECT_BINARY_DIR}/MORVANE.COM)
add_custom_command(OUTPUT ${MORVANE_COM_FILE}
                   COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:morvane> ${MORVANE_COM_FILE}
                   DEPENDS morvane VERBATIM)
add_custom_target(morvane_com ALL DEPENDS ${MORVANE_COM_FILE})

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/dos/CMakeLists.txt)
  enable_testing()
  add_subdirectory(tests/dos)
endif()
