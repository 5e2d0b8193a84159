#pragma once

// Random bytes sent after an answer to stand in for a noisy line. They never hold CR,
// LF, 'A', 'O' or 'K', so they cannot end a line or make up an "OK" of their own.
#include <cstdint>
#include <random>
#include <string>

class LineNoise {
public:
    explicit LineNoise(std::uint64_t seed) : m_random(seed) {}

    // One burst of 1 to 8 bytes.
    std::string Next();

private:
    std::mt19937_64 m_random;
};
