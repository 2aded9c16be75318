/*
 * Hands the process arguments to the desktop entry point and returns its exit code.
 */
#include "desktop/entry.h"

int main(int argc, char** argv) { return lirn::desktop::main_entry(argc, argv); }
