/*
 * Returns runHost's result as the exit code of the process.
 */
#include "run_host.h"

int main(int argc, char **argv) {
    return tallyra::host::runHost(argc, argv);
}
