# Stored per-application settings read both ways (straight from the bytes, and through libplist's
# tree): the two must agree on every mutation of a real store.
nv_add_fuzzer(stored_readers_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_readers_fuzz.cpp LIBS nv_settings)
