// Stands in for the card-terminal bridge. It first writes started.txt into its working folder (its arguments, one
// a line, then "cwd=<folder>" and "pid=<id>"), then acts as that folder says:
//   output.bin   copied to standard output as it is (no file: nothing is printed)
//   stay_ms.txt  how long to keep running afterwards, to outlive a limit
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv) {
    {
        std::ofstream record("started.txt");
        for (int index = 1; index < argc; ++index)
            record << argv[index] << '\n';
        record << "cwd=" << std::filesystem::current_path().string() << '\n' << "pid=" << getpid() << '\n';
    }
    if (std::ifstream output("output.bin", std::ios::binary); output) {
        std::cout << output.rdbuf();
        std::cout.flush();
    }
    long stayMs = 0;
    if (std::ifstream stay("stay_ms.txt"); stay >> stayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(stayMs));
    return 0;
}
