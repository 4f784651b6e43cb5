// The widget tests' main, with the program's own appearance installed as at start.
#define NV_TEST_APPEARANCE
#include "windows/widget_test_main.cpp"
