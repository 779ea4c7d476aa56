# The unit tests' temporary directory: emptied before they run, and found
# empty after them, so that a test that leaves a file or folder behind fails.
#   cmake -DTEMP_DIR=<dir> -DMODE=prepare|check -P temp_dir_check.cmake
if(MODE STREQUAL "prepare")
  file(REMOVE_RECURSE "${TEMP_DIR}")
  file(MAKE_DIRECTORY "${TEMP_DIR}")
  # Like /tmp: tests that drop privileges must still reach their folders.
  execute_process(COMMAND chmod 1777 "${TEMP_DIR}" COMMAND_ERROR_IS_FATAL ANY)
elseif(MODE STREQUAL "check")
  file(GLOB left LIST_DIRECTORIES true "${TEMP_DIR}/*" "${TEMP_DIR}/.*")
  if(left)
    list(JOIN left "\n  " lines)
    message(FATAL_ERROR "Tests left these behind in their temporary directory:\n  ${lines}")
  endif()
else()
  message(FATAL_ERROR "MODE must be prepare or check")
endif()
