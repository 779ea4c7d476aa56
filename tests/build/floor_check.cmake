# Builds the floor_check_probe target, a file of src/config that includes a
# header of src/runner, and checks that the floor check refuses it with its
# sentence, while the headers that it may include are read from under src/
# (the probe is compiled with -H, which lists each header read). Then the
# floor_check_relative_probe target, which reaches such a header by a relative
# path out of its folder: refused before it compiles, naming its file and line.
# Last the relative include check alone, on lines holding "[", "]" or ";".
#   cmake -DBUILD_DIR=<dir> -P floor_check.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target floor_check_probe
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "an include of a higher floor compiled")
endif()
string(FIND "${out}" "src/config may not include runner/runner_host.h: src/runner is not a floor below it" refused)
if(refused EQUAL -1)
  message(FATAL_ERROR "the build failed, but not by the floor check")
endif()
string(REGEX MATCH "\\. [^\n]*/src/config/app_config\\.h" allowed "${out}")
if(NOT allowed)
  message(FATAL_ERROR "the allowed header was not read from under src/")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target floor_check_relative_probe
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "a relative include out of its folder compiled")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
string(FIND "${flat}" "An include may not leave its folder by a relative path" refused)
if(refused EQUAL -1)
  message(FATAL_ERROR "the relative include was not refused by the floor check")
endif()
# Named by its file and line, as a compiler names an error, before the report
# that points at the checker.
string(FIND "${out}" "tests/build/relative_upward_include.cpp:6: error: #include \"../../src/runner/identifier_rules.h\"" named)
string(FIND "${out}" "CMake Error" checker)
if(named EQUAL -1 OR (NOT checker EQUAL -1 AND checker LESS named))
  message(FATAL_ERROR "the refusal did not name the relative include's file and line first")
endif()

# Lines holding "[", "]" or ";" are named whole, each by its own number.
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(odd "${CMAKE_CURRENT_LIST_DIR}/relative_includes_odd_names.cpp")
file(WRITE "${BUILD_DIR}/relative_includes_odd_names.list" "${odd}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DLIST=${BUILD_DIR}/relative_includes_odd_names.list
  -P ${source_dir}/cmake/relative_includes.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "relative includes with odd names were let through")
endif()
# named_whole(<line number and text>): a list would split the text at ";".
function(named_whole expected)
  string(FIND "${out}" "${odd}:${expected} leaves its folder" named)
  if(named EQUAL -1)
    message(FATAL_ERROR "not named whole by its number: ${odd}:${expected}")
  endif()
endfunction()
named_whole("3: error: #include \"../a[b.h\"")
named_whole("5: error: #include \"../c;d.h\"")
named_whole("6: error: #include \"../e].h\"")
named_whole("7: error: #include \"../f.h\"")
