// The program with every allocation counted from the start of main; linked with --wrap=malloc/calloc/realloc.
#include "bridge_main.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

extern "C" {
// With --wrap the linker sends calls to malloc to __wrap_malloc and resolves __real_malloc to the
// C library's function; calloc and realloc work the same way.
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *pointer, std::size_t size);
}

namespace {

bool armed = false;
int allocations = 0;

// Allocations made before main arms the counter, such as those of static initialisation, are left
// out.
void count() {
    if (armed) {
        ++allocations;
    }
}

} // namespace

extern "C" {
void *__wrap_malloc(std::size_t size) {
    count();
    return __real_malloc(size);
}
void *__wrap_calloc(std::size_t count_, std::size_t size) {
    count();
    return __real_calloc(count_, size);
}
void *__wrap_realloc(void *pointer, std::size_t size) {
    count();
    return __real_realloc(pointer, size);
}
}

// operator new lives in the C++ runtime, whose own call to malloc the wrap cannot see.
void *operator new(std::size_t size) {
    count();
    // Calls the real malloc directly so that one new counts once, not twice. Size 0 is raised to 1
    // because malloc(0) may return null, which would be taken for a failure.
    if (void *memory = __real_malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Counted by the operator it forwards to.
void *operator new[](std::size_t size) {
    return operator new(size);
}
// The memory came from malloc, so free is its match; releases are not counted.
void operator delete(void *pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void *pointer) noexcept {
    std::free(pointer);
}
void operator delete(void *pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete[](void *pointer, std::size_t) noexcept {
    std::free(pointer);
}

int main(int argc, char **argv) {
    const bool selfCheck = std::getenv("CORVANE_ALLOCATION_PROBE_SELF_CHECK") != nullptr;
    armed = true;
    if (selfCheck) {
        // Proves the counter sees malloc, calloc and new.
        void *volatile a = std::malloc(16);
        // The volatile pointers keep the compiler from removing an allocation whose memory is
        // never used. The three together add 3 to the count.
        void *volatile b = std::calloc(2, 8);
        int *volatile c = new int(1);
        std::free(a);
        std::free(b);
        delete c;
    }
    const int code = tallyra::bridge::bridge_main(argc, argv);
    // Disarmed before the report is formatted, so the report can't add to its own number.
    armed = false;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "allocations=%d\n", allocations);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    return code;
}
