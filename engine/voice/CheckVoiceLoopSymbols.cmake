# Fails the build when the AVX2 build of the voice loop defines a symbol the linker may share with
# other files (a weak, common or COMDAT definition): the linker could then pick that AVX2 code for every
# caller, and a processor without AVX2 would stop on it. The exception-handling personality
# reference is data, the same in every file. Run as: cmake -DNM=<nm> -DOBJECTS=<objects> -P ...
cmake_minimum_required(VERSION 3.22)
foreach(object IN LISTS OBJECTS)
  execute_process(
    COMMAND ${NM} --defined-only ${object}
    OUTPUT_VARIABLE symbols
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "voice loop symbols: ${NM} could not read ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(shared)
  foreach(line IN LISTS lines)
    # ELF marks such symbols weak; COFF keeps each in a section of its own named after it.
    if(line MATCHES "^[0-9a-fA-F]+ [VvWwCu] (.*)$" OR line MATCHES "^[0-9a-fA-F]+ [tT] \\.text\\$(.*)$")
      set(name "${CMAKE_MATCH_1}")
      if(NOT name STREQUAL "DW.ref.__gxx_personality_v0")
        list(APPEND shared "${name}")
      endif()
    endif()
  endforeach()
  if(shared)
    list(JOIN shared "\n  " shown)
    message(FATAL_ERROR "the AVX2 voice loop defines symbols other files may share:\n  ${shown}")
  endif()
endforeach()
