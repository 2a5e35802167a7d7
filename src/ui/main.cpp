/*
 * Hands the process arguments to runDesktop and exits with its result.
 */
#include "ui/desktop.h"

int main(int argc, char** argv) { return rv::runDesktop(argc, argv); }
