# Builds the floor_check_probe target, a file of src/config that includes a
# header of src/runner, and checks that the floor check refuses it with its
# sentence, while the headers that it may include are read from under src/
# (the probe is compiled with -H, which lists each header read). Then the
# floor_check_relative_probe target, which reaches such a header by a relative
# path out of its folder: refused before it compiles, naming its file and line.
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
