# MORVANE.COM, the MS-DOS program (toolchain cmake/dos-i386.cmake): the
# command linked with its own start-up and C functions, made a flat .COM,
# its tests in DOSBox (tests/dos) and its package.

# The start of the program and the C functions the code calls belong to the
# program, not to the host's library, which the tests build once more.
target_sources(morvane PRIVATE src/platform/dos/start.cpp src/platform/dos/c_library.cpp)
# No loop in the C functions may become a call to the function it is in.
set_source_files_properties(src/platform/dos/c_library.cpp TARGET_DIRECTORY morvane PROPERTIES
                            COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")

# The flat .COM file of a target linked by cmake/dos.ld.
function(add_dos_com target file)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/dos.ld)
  add_custom_command(OUTPUT ${file} COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${file}
                     DEPENDS ${target} VERBATIM)
  add_custom_target(${target}_com ALL DEPENDS ${file})
endfunction()

set(MORVANE_COM_FILE ${PROJECT_BINARY_DIR}/MORVANE.COM)
add_dos_com(morvane ${MORVANE_COM_FILE})

# Test builds that read FLAGS as an 8086 and a 286 give them (dos/start.cpp),
# so that the tests show what such a processor gets: no emulator here runs
# either. They are not packaged.
get_target_property(morvane_sources morvane SOURCES)
foreach(processor IN ITEMS 8086 286)
  add_executable(morvane_as_${processor} ${morvane_sources})
  target_link_libraries(morvane_as_${processor} PRIVATE morvane_core morvane_warnings)
  target_compile_options(morvane_as_${processor} PRIVATE ${runtime_options})
  target_compile_definitions(morvane_as_${processor} PRIVATE MORVANE_TEST_PROCESSOR=${processor})
  set(MORVANE_AS_${processor}_COM_FILE ${PROJECT_BINARY_DIR}/AS${processor}.COM)
  add_dos_com(morvane_as_${processor} ${MORVANE_AS_${processor}_COM_FILE})
endforeach()

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/dos/CMakeLists.txt)
  enable_testing()
  add_subdirectory(tests/dos)
endif()

# The package, laid out as FreeDOS packages are: APPINFO/MORVANE.LSM,
# BIN/MORVANE.COM, and DOC/MORVANE/ with a README for DOS users and the
# licence, in DOS text form and 8.3 names. The same commit gives the same
# bytes: every date in it is SOURCE_DATE_EPOCH, or else the commit's.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source_date_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT source_date_epoch)
    string(TIMESTAMP source_date_epoch "%s" UTC)
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
string(TIMESTAMP morvane_lsm_date "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# Info-ZIP's zip: it leaves out the owner and access times (-X), which
# would make each build's bytes its own.
find_program(ZIP_PROGRAM zip REQUIRED)
set(package_dir ${PROJECT_BINARY_DIR}/package)
configure_file(packaging/dos/MORVANE.LSM.in ${package_dir}/APPINFO/MORVANE.LSM @ONLY NEWLINE_STYLE CRLF)
configure_file(packaging/dos/README.TXT ${package_dir}/DOC/MORVANE/README.TXT @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${package_dir}/DOC/MORVANE/LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
set(MORVANE_DOS_PACKAGE ${PROJECT_BINARY_DIR}/morvane.zip)
add_custom_command(OUTPUT ${MORVANE_DOS_PACKAGE}
                   COMMAND ${CMAKE_COMMAND} -DZIP=${ZIP_PROGRAM} -DEPOCH=${source_date_epoch} -DDIR=${package_dir}
                           -DCOM=${MORVANE_COM_FILE} -DOUTPUT=${MORVANE_DOS_PACKAGE}
                           -P ${PROJECT_SOURCE_DIR}/cmake/dos_package.cmake
                   DEPENDS ${MORVANE_COM_FILE} ${package_dir}/APPINFO/MORVANE.LSM ${package_dir}/DOC/MORVANE/README.TXT
                           ${package_dir}/DOC/MORVANE/LICENSE.TXT ${PROJECT_SOURCE_DIR}/cmake/dos_package.cmake
                   VERBATIM)
add_custom_target(morvane_dos_package ALL DEPENDS ${MORVANE_DOS_PACKAGE})
