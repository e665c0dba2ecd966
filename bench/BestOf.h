#pragma once

#include <algorithm>
#include <chrono>

// The fastest of `runs` timed calls of the body, in seconds: the figure least disturbed by the
// rest of the machine.
template <typename Body>
double bestSeconds(int runs, Body&& body)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
