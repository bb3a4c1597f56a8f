# ostrel_utf8_manifest(TARGET): on Windows, gives the program a manifest whose
# code page is UTF-8, so that main's arguments, getenv and the C library's
# file names carry UTF-8 as everywhere else (without it they come in the
# system's ANSI code page and lose what it cannot hold). Nothing elsewhere.
include_guard(GLOBAL)
function(ostrel_utf8_manifest target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/cmake/windows)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_utf8_manifest.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_RC_COMPILER} --include-dir ${dir} --input ${dir}/utf8.rc --output ${obj} --output-format coff
    DEPENDS ${dir}/utf8.rc ${dir}/utf8.manifest
    COMMENT "UTF-8 manifest of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${obj})
endfunction()
