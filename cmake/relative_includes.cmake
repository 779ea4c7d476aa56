# Run before a target compiles (see layers.cmake): refuses every include whose
# path climbs out of its folder ("../runner/runner_host.h"). The compiler finds
# such a header beside the including file before any search directory, so the
# floor check's stand-ins never see it.
#   cmake -DLIST=<file naming one source per line> -P relative_includes.cmake

file(STRINGS "${LIST}" files)
set(refused)
foreach(source ${files})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\\\\]")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND refused "${source}: ${line}")
  endforeach()
endforeach()
if(refused)
  list(JOIN refused "\n  " lines)
  message(FATAL_ERROR "An include may not leave its folder by a relative path, which passes by the floor check; "
    "name the header from src/ (\"runner/runner_host.h\"):\n  ${lines}")
endif()
