/*
 * Reads and writes little-endian integers and 32-bit floats in WAV bytes; the float functions go
 * through the integer ones, so the result does not depend on the host's byte order.
 */
#pragma once

#include <cstdint>
#include <cstring>

// Little-endian fields of WAV bytes. Callers check the bounds first.
namespace riffvault::wav {

inline std::uint32_t loadU32(const char* p)
{
    // Plain char may be signed, and a byte such as 0xAC would then spread its sign bits over the
    // higher ones. Bytes 44 AC 00 00 give 68 + 44,032 = 44,100.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
           | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::uint32_t loadU16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8);
}

inline void storeU32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

inline std::uint32_t floatBits(float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return bits;
}

inline float bitsFloat(std::uint32_t bits)
{
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline float loadFloat(const char* p) { return bitsFloat(loadU32(p)); }
inline void storeFloat(char* p, float f) { storeU32(p, floatBits(f)); }

} // namespace riffvault::wav
