# Fails when a program in BIN loads a shared LuaJIT: every program links the one the build compiles.
file(GLOB programs LIST_DIRECTORIES false ${BIN}/*)
foreach(program ${programs})
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE linked ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND linked MATCHES "luajit")
    message(FATAL_ERROR "${program} loads a shared LuaJIT:\n${linked}")
  endif()
endforeach()
