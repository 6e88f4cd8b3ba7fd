#include "ByteReader.h"

int KorvelWithin(KorvelBytes bytes, uint64_t offset, uint64_t length)
{
    return offset <= bytes.size && length <= bytes.size - offset;
}

uint16_t KorvelRead16(KorvelBytes bytes, uint64_t offset)
{
    return (uint16_t)(bytes.data[offset] | bytes.data[offset + 1] << 8);
}

uint32_t KorvelRead32(KorvelBytes bytes, uint64_t offset)
{
    return (uint32_t)KorvelRead16(bytes, offset) | (uint32_t)KorvelRead16(bytes, offset + 2) << 16;
}
