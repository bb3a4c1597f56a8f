# ostrel_windows_resources(TARGET DESCRIPTION): on Windows, gives the
# executable its application manifest (never elevated, UTF-8 as the active
# code page) and its version block. Nothing elsewhere.
function(ostrel_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(OSTREL_RC_NAME ${target})
  set(OSTREL_RC_FILE ${target}.exe)
  set(OSTREL_RC_DESCRIPTION "${description}")
  set(OSTREL_RC_IDENTITY "${target}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(OSTREL_RC_MANIFEST ${dir}/app.manifest)
  configure_file(${OSTREL_SOURCE_CMAKE_DIR}/windows/app.manifest.in ${dir}/app.manifest @ONLY)
  configure_file(${OSTREL_SOURCE_CMAKE_DIR}/windows/app.rc.in ${dir}/app.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/app.rc)
  # windres does not report the files a script includes.
  set_source_files_properties(${dir}/app.rc PROPERTIES OBJECT_DEPENDS ${dir}/app.manifest)
endfunction()
