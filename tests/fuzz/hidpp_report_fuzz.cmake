nv_add_fuzzer(hidpp_report_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/hidpp_report_fuzz.cpp LIBS nv_devices)
