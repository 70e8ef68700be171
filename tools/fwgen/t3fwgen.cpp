// Writes a built-in firmware image: the version line, then 16-byte data
// records from address 0000 (the 16-bit address wraps after FFF0, as the
// loader expects), CR LF after every line. The same arguments always give
// the same bytes.
//
// The program bytes are a stand-in image: a header the tracker's loader
// checks (magic, version text, length, CRC-32 of the whole image), then
// pseudo-random code. Every byte is enciphered with a keystream that depends
// on its position only, so the tool can pass the data on without reading it.
//
// usage: t3fwgen <output file> <records> <seed>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char *kVersion = "REV 07.600.070";

uint32_t crc32(const std::vector<uint8_t> &data, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint8_t keyByte(uint32_t pos)
{
    uint32_t x = pos * 0x9E3779B1u ^ 0x5A17C0DEu;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return uint8_t(x);
}

void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: t3fwgen <output file> <records> <seed>\n");
        return 2;
    }
    const long records = std::strtol(argv[2], nullptr, 10);
    const uint32_t seed = uint32_t(std::strtoul(argv[3], nullptr, 10));
    if (records < 4 || records > 8192) {
        std::fprintf(stderr, "t3fwgen: records must be 4 to 8192\n");
        return 2;
    }
    const size_t size = size_t(records) * 16;
    std::vector<uint8_t> plain(size);
    // Header: "T3FW", version text padded with zeros to 28 bytes, length.
    std::memcpy(plain.data(), "T3FW", 4);
    std::memcpy(plain.data() + 4, kVersion, std::strlen(kVersion));
    put32(plain, 32, uint32_t(size));
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 36; i < size - 4; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        plain[i] = uint8_t(s);
    }
    put32(plain, size - 4, crc32(plain, size - 4));

    std::string text = std::string(kVersion) + "\r\n";
    static const char digits[] = "0123456789ABCDEF";
    auto hex2 = [&](uint8_t b) {
        text += digits[b >> 4];
        text += digits[b & 15];
    };
    for (long r = 0; r < records; ++r) {
        const uint16_t addr = uint16_t(r * 16);
        text += ":10";
        hex2(uint8_t(addr >> 8));
        hex2(uint8_t(addr));
        text += "00";
        uint8_t sum = uint8_t(0x10 + (addr >> 8) + (addr & 0xFF));
        for (int i = 0; i < 16; ++i) {
            const uint32_t pos = uint32_t(r * 16 + i);
            const uint8_t b = plain[pos] ^ keyByte(pos);
            hex2(b);
            sum = uint8_t(sum + b);
        }
        // Not the Intel HEX check byte: the loader does not use it.
        hex2(uint8_t(uint8_t(0u - sum) ^ 0x5A));
        text += "\r\n";
    }
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "t3fwgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
