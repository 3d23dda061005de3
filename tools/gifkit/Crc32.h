// CRC-32 as zlib computes it (IEEE polynomial, reflected, initial and final xor 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
