# Installation and the Windows package. On Linux, `cmake --install` puts the
# program, its manual page, the README with the pages of docs/, NEWS and the
# licence in place, and the Debian package (debian/) installs by the same
# rules. On Windows, cpack
# -G ZIP makes a .zip holding morvane.exe, a README of its own and the licence
# in DOS text form.
include(GNUInstallDirs)

if(WIN32)
  # Flat, as Windows users unpack it: the program and its texts side by side,
  # in DOS text form (CR LF) for Notepad and friends.
  install(TARGETS morvane RUNTIME DESTINATION .)
  foreach(text packaging/README-windows.txt:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" pair ${text})
    list(GET pair 0 from)
    list(GET pair 1 to)
    configure_file(${PROJECT_SOURCE_DIR}/${from} ${PROJECT_BINARY_DIR}/${to} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/${to} DESTINATION .)
  endforeach()

  set(CPACK_PACKAGE_NAME morvane)
  set(CPACK_PACKAGE_VENDOR "the MORVANE developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts text files with CR line ends into DOS text form")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  include(CPack)
else()
  install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/morvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
  # README's links lead into docs/, so its pages go beside it in a folder of
  # that name.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane/docs
          FILES_MATCHING PATTERN "*.md")
  # `cmake --build BUILD --target uninstall` removes what the last install
  # put in place, from where it put it; the manifest names no DESTDIR and
  # no folders, so the install notes the DESTDIR it used and the folder
  # that is the program's own (the documentation's: what is in it goes
  # with it, once empty; shared folders such as bin stay).
  set(doc_folder ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
  if(NOT IS_ABSOLUTE ${doc_folder})
    set(doc_folder "\${CMAKE_INSTALL_PREFIX}/${doc_folder}")
  endif()
  install(CODE "file(WRITE \"${PROJECT_BINARY_DIR}/install_destdir.txt\" \"\$ENV{DESTDIR}\")
                file(WRITE \"${PROJECT_BINARY_DIR}/install_own_folder.txt\" \"${doc_folder}\")")
  add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                                      -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake VERBATIM)
endif()
