/*
 * Passes the command line to hockey_main and returns its result unchanged.
 */
#include "shell/entry/entry.h"

int main(int argc, char** argv) { return hockey_main(argc, argv); }
