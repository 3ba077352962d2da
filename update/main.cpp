/*
 * Entry point: hands the arguments to RunUpdater and returns its exit code.
 */
#include "updatewindow.h"

int main(int argc, char **argv)
{
    return RunUpdater(argc, argv);
}
