/*
 * Hands the command line to the shell and exits with its status.
 */
#include "platform/linux/app_shell.h"

int main(int argc, char** argv) { return orvale::run_shell(argc, argv); }
