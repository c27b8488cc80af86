#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tallyra {

// Runs work(i) for every i below `count`, split in contiguous slices over up to `maxThreads` threads (the
// calling one among them); small counts stay on the calling thread. `work` must be safe to run concurrently for
// different i. The first error thrown is rethrown once every slice has ended.
template <typename Work>
void parallelFor(std::size_t count, Work work, std::size_t maxThreads = 4, std::size_t minPerThread = 2000) {
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({maxThreads, hardware, std::max<std::size_t>(1, count / minPerThread)});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::vector<std::exception_ptr> errors(threads);
    const auto slice = [&](std::size_t part) {
        try {
            const std::size_t begin = count * part / threads;
            const std::size_t end = count * (part + 1) / threads;
            for (std::size_t i = begin; i < end; ++i)
                work(i);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t part = 1; part < threads; ++part)
        helpers.emplace_back(slice, part);
    slice(0);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace tallyra
