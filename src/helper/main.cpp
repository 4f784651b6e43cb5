/*
 * Entry point of the helper process; it exits with runHelper's status.
 */
#include "helper/helper_service.h"

int main() { return nv::helper::runHelper(); }
