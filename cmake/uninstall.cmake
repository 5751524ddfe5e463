# Removes what the last `cmake --install` of a build put in place, from where
# it put it: CMake's install_manifest.txt lists each file as under the
# prefix, without DESTDIR, so the install also notes the DESTDIR it used,
# and the folder that is the program's own (its documentation's), which
# goes with every folder inside it once they are empty. Shared folders
# (bin, share/man/man1) stay, and so does a folder that holds anything the
# install did not put there.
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
set(own_folder "")
if(EXISTS "${BUILD_DIR}/install_own_folder.txt")
  file(READ "${BUILD_DIR}/install_own_folder.txt" own_folder)
  set(own_folder "${destdir}${own_folder}")
endif()

set(folders "")
foreach(file IN LISTS files)
  set(path "${destdir}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  # The file's folders up to the program's own, which the loop below removes.
  get_filename_component(folder "${path}" DIRECTORY)
  while(own_folder)
    cmake_path(IS_PREFIX own_folder "${folder}" NORMALIZE own)
    if(NOT own)
      break()
    endif()
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

# Deepest first, so that a folder is empty once its own folders are gone;
# rmdir removes a folder only while it is empty, and says nothing here when
# it is not.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      message(STATUS "Removing ${folder}/")
    endif()
  endif()
endforeach()
file(REMOVE "${BUILD_DIR}/install_manifest.txt" "${BUILD_DIR}/install_destdir.txt"
     "${BUILD_DIR}/install_own_folder.txt")
