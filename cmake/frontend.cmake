# The user interface: `npm run build` in frontend/ and the C++ source that
# embeds frontend/dist, regenerated whenever a file of frontend/ changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(OSTREL_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)

# Every file of frontend/ except node_modules/ and dist/ (the globs are
# re-checked at each build, so a new source file also counts).
file(GLOB OSTREL_FRONTEND_TOP LIST_DIRECTORIES false CONFIGURE_DEPENDS ${OSTREL_FRONTEND_DIR}/*)
file(GLOB_RECURSE OSTREL_FRONTEND_TREE CONFIGURE_DEPENDS
  ${OSTREL_FRONTEND_DIR}/src/* ${OSTREL_FRONTEND_DIR}/public/*)

# ostrel_embed_frontend(OUT_CPP): a custom command that produces OUT_CPP.
function(ostrel_embed_frontend out_cpp)
  get_filename_component(out_dir ${out_cpp} DIRECTORY)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/frontend_embed.py
      ${OSTREL_FRONTEND_DIR} ${out_dir} ${out_cpp}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/frontend_embed.py ${OSTREL_FRONTEND_TOP} ${OSTREL_FRONTEND_TREE}
    COMMENT "Building and embedding the user interface"
    USES_TERMINAL
    VERBATIM)
endfunction()
