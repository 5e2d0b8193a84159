/*
 * Draws a burst's length first and then its bytes, all from one generator, so the same seed and
 * order of calls repeat the same bursts.
 */
#include "adapter/LineNoise.h"

namespace {

bool MayBeNoise(unsigned char c)
{
    return c != '\r' && c != '\n' && c != 'A' && c != 'O' && c != 'K';
}

} // namespace

std::string LineNoise::Next()
{
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_int_distribution<int> value(0, 255);
    std::string bytes(static_cast<std::size_t>(length(m_random)), '\0');
    for (char& byte : bytes) {
        // Redrawing keeps the 251 allowed values equally likely.
        unsigned char c;
        do
            c = static_cast<unsigned char>(value(m_random));
        while (!MayBeNoise(c));
        byte = static_cast<char>(c);
    }
    return bytes;
}
