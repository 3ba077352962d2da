/*
 * Program entry point: passes the arguments to RunMainProgram and returns its exit code.
 */
#include "shell/startup.h"

int main(int argc, char **argv)
{
    return RunMainProgram(argc, argv);
}
