# The machine description's input script, as the simulated devices read it.
nv_add_fuzzer(input_script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_script_fuzz.cpp LIBS nv_platform)
