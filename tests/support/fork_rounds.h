#pragma once

// The helper-program side of ForkingHelper (support/forking_helper.h). POSIX only, like the tests that use it.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallyra::test {

// A helper program's main() calls this with its own work as `run`. Started with "--rounds" as the first argument,
// the program serves rounds: for each line read on standard input it forks a child that does the work with the
// other arguments, prints "fork-server: round <pid>", waits until the child is gone and prints
// "fork-server: ended <pid>". A round then costs no program start, which under the sanitizers is most of its time.
// Nothing may have started a thread or the Qt application before: the child creates them itself.
inline int runInRounds(int argc, char **argv, int (*run)(int, char **)) {
    if (argc < 2 || std::strcmp(argv[1], "--rounds") != 0)
        return run(argc, argv);
    argv[1] = argv[0];
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) {
            std::printf("fork-server: fork failed\n");
            std::fflush(stdout);
            return 1;
        }
        if (child == 0)
            std::exit(run(argc - 1, argv + 1));
        std::printf("fork-server: round %d\n", int(child));
        std::fflush(stdout);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        std::printf("fork-server: ended %d\n", int(child));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace tallyra::test
