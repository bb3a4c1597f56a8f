# Fails when EXE imports a DLL of the mingw build (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1, libcurl, ...): such a program does not start on a Windows
# machine without them. Windows' own DLLs never start with "lib".
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${EXE} shows no imported DLLs: not a Windows executable?")
endif()
string(REGEX MATCHALL "DLL Name: [Ll][Ii][Bb][^\n]+" foreign "${imports}")
if(foreign)
  message(FATAL_ERROR "${EXE} needs DLLs that Windows lacks: ${foreign}")
endif()
message(STATUS "imports: ${imports}")
