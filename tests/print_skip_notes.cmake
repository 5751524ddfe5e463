# Prints the reason of every test that skipped in the last run, one line
# each (the notes in the folder NOTES).
file(GLOB notes "${NOTES}/*.txt")
foreach(note IN LISTS notes)
  file(READ ${note} text)
  string(STRIP "${text}" text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endforeach()
