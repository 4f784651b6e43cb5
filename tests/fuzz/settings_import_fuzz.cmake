# Settings files as the importer reads them (a file named on the command line, or loaded from the
# settings window), then saved back as the quit would.
nv_add_fuzzer(settings_import_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_import_fuzz.cpp LIBS nv_settings)
