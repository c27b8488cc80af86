/*
 * Hands the process arguments to bridge_main and returns its exit code.
 */
#include "bridge_main.h"

int main(int argc, char **argv) {
    return tallyra::bridge::bridge_main(argc, argv);
}
