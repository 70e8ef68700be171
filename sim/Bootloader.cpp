/*
 * Holds the loader's staged blocks and checks what the tool sends against them. writeBlock parses
 * and sum-checks one "W" body into the index-ordered map, runningSums and closeMatches test the
 * "EE" close, and image lays the blocks out for commit. startedVersion deciphers the flashed image
 * and proves its header and CRC-32 to pick the version reported after reprogramming.
 */
#include "Bootloader.h"

#include "Hex.h"

namespace t3sim
{

// Example: "0003:0102:03" gives index 3 and data 01 02, whose XOR is 03, so the block is stored.
// The index is reported on BadSum too, but not on Malformed; a repeated index replaces the earlier
// block.
Bootloader::BlockResult Bootloader::writeBlock(const QByteArray &body, int *index)
{
    const QList<QByteArray> parts = body.split(':');
    if (parts.size() != 3 || parts[0].size() != 4 || parts[2].size() != 2)
        return BlockResult::Malformed;
    const auto idx = hex::parse(parts[0]);
    const auto sum = hex::parse(parts[2]);
    const QByteArray &digits = parts[1];
    // Data must be 1 to 128 bytes, from an even count of 2 to 256 digits.
    if (!idx || !sum || digits.isEmpty() || digits.size() % 2 || digits.size() > 256)
        return BlockResult::Malformed;
    QByteArray data;
    quint8 x = 0;
    for (int i = 0; i < digits.size(); i += 2) {
        const auto b = hex::parse(digits.mid(i, 2));
        if (!b)
            return BlockResult::Malformed;
        data += char(*b);
        x ^= quint8(*b);
    }
    *index = int(*idx);
    if (x != *sum)
        return BlockResult::BadSum;
    m_blocks.insert(int(*idx), data);
    return BlockResult::Stored;
}

std::array<quint8, 4> Bootloader::runningSums() const
{
    std::array<quint8, 4> sums{};
    int k = 0;
    for (const QByteArray &data : m_blocks) {
        quint8 x = 0;
        for (char c : data)
            x ^= quint8(c);
        // Sums rotate by the block's position in index order, not by its index: with blocks 0, 1,
        // 2, 3 and 7 stored, block 7 is the fifth and folds into sums[0].
        sums[k++ % 4] ^= x;
    }
    return sums;
}

bool Bootloader::closeMatches(const QByteArray &body) const
{
    if (body.size() != 8)
        return false;
    const auto sums = runningSums();
    for (int i = 0; i < 4; ++i) {
        const auto v = hex::parse(body.mid(i * 2, 2));
        if (!v || *v != sums[i])
            return false;
    }
    return true;
}

QByteArray Bootloader::image() const
{
    QByteArray out;
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend(); ++it) {
        // Each index stands for 16 bytes: blocks 0 and 2 give block 0 at 0, 16 bytes of FF, then
        // block 2 at 32.
        const int at = it.key() * 16;
        if (out.size() < at)
            out += QByteArray(at - out.size(), char(0xFF));
        out.replace(at, it.value().size(), it.value());
    }
    return out;
}

namespace
{

quint8 keyByte(quint32 pos)
{
    quint32 x = pos * 0x9E3779B1u ^ 0x5A17C0DEu;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return quint8(x);
}

quint32 crc32(const QByteArray &data, int n)
{
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

quint32 get32(const QByteArray &d, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(d[at + i]);
    return v;
}

} // namespace

QByteArray Bootloader::decipher(const QByteArray &data)
{
    QByteArray plain = data;
    // The key byte depends only on the position, so applying decipher twice gives back the input.
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(quint8(plain[i]) ^ keyByte(quint32(i)));
    return plain;
}

Bootloader::ImageCheck Bootloader::checkImage(const QByteArray &data, QByteArray *version)
{
    const QByteArray plain = decipher(data);
    if (plain.size() < 40 || !plain.startsWith("T3FW"))
        return ImageCheck::Foreign;
    // The length at byte 32 covers the CRC in its own last four bytes; bytes past that length are
    // ignored.
    const quint32 size = get32(plain, 32);
    if (size < 40 || size > quint32(plain.size()))
        return ImageCheck::Broken;
    if (get32(plain, int(size) - 4) != crc32(plain, int(size) - 4))
        return ImageCheck::Broken;
    // The version text is bytes 4 to 31, cut at the first NUL.
    if (version)
        *version = plain.mid(4, 28).split('\0').first();
    return ImageCheck::Good;
}

QByteArray Bootloader::startedVersion(const QByteArray &fallback, const QByteArray &old) const
{
    QByteArray version;
    switch (checkImage(m_flashed, &version)) {
    case ImageCheck::Good:
        return version;
    case ImageCheck::Foreign:
        return fallback;
    case ImageCheck::Broken:
        break;
    }
    return old;
}

} // namespace t3sim
