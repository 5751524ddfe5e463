# Removes what the last `cmake --install` of a build put in place, from where
# it put it: CMake's install_manifest.txt lists each file as under the
# prefix, without DESTDIR, so the install also notes the DESTDIR it used.
#   cmake -DBUILD_DIR=build/release -P cmake/uninstall.cmake
# (the build's `uninstall` target runs this).
if(NOT EXISTS "${BUILD_DIR}/install_manifest.txt")
  message(FATAL_ERROR "${BUILD_DIR} has not been installed (no install_manifest.txt)")
endif()
file(STRINGS "${BUILD_DIR}/install_manifest.txt" files)
set(destdir "")
if(EXISTS "${BUILD_DIR}/install_destdir.txt")
  file(READ "${BUILD_DIR}/install_destdir.txt" destdir)
endif()
foreach(file IN LISTS files)
  set(path "${destdir}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  # The program's own documentation folder goes once it is empty.
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "morvane" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(REMOVE "${BUILD_DIR}/install_manifest.txt" "${BUILD_DIR}/install_destdir.txt")
