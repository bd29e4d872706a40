/*
 * Hands the command line to OrvaneMain and returns its exit code.
 */
#include "OrvaneApplication.h"

int main(int argc, char** argv) { return OrvaneMain(argc, argv); }
