#pragma once

namespace tallyra::bridge {

// The whole program: one exchange, one result line, the exit code.
int bridge_main(int argc, char **argv);

} // namespace tallyra::bridge
