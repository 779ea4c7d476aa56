# Run before a target compiles (see layers.cmake): refuses every include whose
# path climbs out of its folder ("../runner/runner_host.h"). The compiler finds
# such a header beside the including file before any search directory, so the
# floor check's stand-ins never see it.
#   cmake -DLIST=<file naming one source per line> -P relative_includes.cmake

# Each refused line is named as a compiler names an error, "<file>:<line>: ",
# before CMake's own report, which can only point at this script. The lines are
# walked one by one in the file's text, never held in a CMake list, which would
# split a line at ";" and join lines across "[" and "]".
set(relative_include "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\\\\]")

#   name_relative_includes(<source>) names each of the source's refused lines.
function(name_relative_includes source)
  file(READ "${source}" rest)
  set(number 0)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    math(EXPR number "${number} + 1")
    string(REGEX MATCH "${relative_include}" refused_line "${line}")
    if(refused_line)
      string(STRIP "${line}" line)
      message(NOTICE "${source}:${number}: error: ${line} leaves its folder by a relative path")
    endif()
  endwhile()
endfunction()

file(STRINGS "${LIST}" files)
set(refused FALSE)
foreach(source ${files})
  # The quick look that most files pass; only a refused one is walked line by line.
  file(STRINGS "${source}" lines REGEX "${relative_include}")
  if(NOT lines)
    continue()
  endif()
  set(refused TRUE)
  name_relative_includes("${source}")
endforeach()
if(refused)
  message(FATAL_ERROR "An include may not leave its folder by a relative path, which passes by the floor check; "
    "name the header from src/ (\"runner/runner_host.h\").")
endif()
