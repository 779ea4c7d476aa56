# Run before a target compiles (see layers.cmake): refuses every include whose
# path climbs out of its folder ("../runner/runner_host.h"). The compiler finds
# such a header beside the including file before any search directory, so the
# floor check's stand-ins never see it.
#   cmake -DLIST=<file naming one source per line> -P relative_includes.cmake

# Each refused line is named as a compiler names an error, "<file>:<line>: ",
# before CMake's own report, which can only point at this script.
#   number_lines(<out> <source> <line>...) sets <out> to "<number>\t<line>" for
#   each of the source's lines given, in the order they stand in it.
function(number_lines out source)
  file(READ "${source}" rest)
  string(PREPEND rest "\n")
  set(number 0)
  set(numbered)
  foreach(line ${ARGN})
    string(FIND "${rest}" "\n${line}" at)
    if(at EQUAL -1)
      list(APPEND numbered "?\t${line}")
      continue()
    endif()
    math(EXPR through "${at} + 1")
    string(SUBSTRING "${rest}" 0 ${through} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks advanced)
    math(EXPR number "${number} + ${advanced}")
    list(APPEND numbered "${number}\t${line}")
    string(LENGTH "${line}" length)
    math(EXPR after "${through} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endforeach()
  set(${out} "${numbered}" PARENT_SCOPE)
endfunction()

file(STRINGS "${LIST}" files)
set(refused FALSE)
foreach(source ${files})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\\\\]")
  if(NOT lines)
    continue()
  endif()
  set(refused TRUE)
  number_lines(numbered "${source}" ${lines})
  foreach(entry ${numbered})
    string(REGEX MATCH "^([^\t]*)\t(.*)$" entry "${entry}")
    string(STRIP "${CMAKE_MATCH_2}" line)
    message(NOTICE "${source}:${CMAKE_MATCH_1}: error: ${line} leaves its folder by a relative path")
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "An include may not leave its folder by a relative path, which passes by the floor check; "
    "name the header from src/ (\"runner/runner_host.h\").")
endif()
