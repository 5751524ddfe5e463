# Makes the DOS package (cmake/dos.cmake): cmake -DZIP=zip -DEPOCH=seconds
# -DDIR=staging -DCOM=MORVANE.COM -DOUTPUT=morvane.zip -P dos_package.cmake.
# Every file gets the same date and permissions, and the zip lists them in
# one order, without directory entries or owners, so that its bytes depend
# on the files alone.
file(COPY ${COM} DESTINATION ${DIR}/BIN)
set(files APPINFO/MORVANE.LSM BIN/MORVANE.COM DOC/MORVANE/LICENSE.TXT DOC/MORVANE/README.TXT)
foreach(file ${files})
  file(CHMOD ${DIR}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND touch -d @${EPOCH} ${file} WORKING_DIRECTORY ${DIR} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${OUTPUT})
# A zip holds local times: UTC, whatever the builder's zone.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q ${OUTPUT} ${files}
                WORKING_DIRECTORY ${DIR} COMMAND_ERROR_IS_FATAL ANY)
