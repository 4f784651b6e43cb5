# Typed command texts and the Shortcuts tool's output (decoding, line splitting, trimming).
nv_add_fuzzer(command_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_text_fuzz.cpp LIBS nv_actions)
