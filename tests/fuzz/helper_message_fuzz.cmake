# Request bodies as the privileged helper receives them from a peer, then handled.
nv_add_fuzzer(helper_message_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/helper_message_fuzz.cpp LIBS nv_helper)
