#pragma once
// The shortened built-in image the update tests send, and the loader lines
// a clean run of it sends, worked out here on their own.
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>

inline QStringList ShortImage()
{
    QFile f(QStringLiteral(T3_SHORT_IMAGE));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no short image");
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

inline QByteArray Hex2(uint v)
{
    return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// The commands a clean run sends for the blocks of data (digit strings keyed
// by block index), worked out here on their own.
struct Expected {
    QList<QByteArray> blocks;
    QByteArray closing;
};

inline Expected Commands(const QList<QPair<int, QByteArray>> &blocks)
{
    Expected e;
    uint sums[4] = {};
    for (int i = 0; i < blocks.size(); ++i) {
        const QByteArray data = blocks[i].second;
        uint x = 0;
        for (char c : QByteArray::fromHex(data))
            x ^= uchar(c);
        sums[i % 4] ^= x;
        e.blocks << "+W" +
                        QByteArray::number(blocks[i].first, 16).toUpper().rightJustified(4, '0') +
                        ':' + data + ':' + Hex2(x);
    }
    e.closing = "+EE" + Hex2(sums[0]) + Hex2(sums[1]) + Hex2(sums[2]) + Hex2(sums[3]);
    return e;
}

inline Expected ImageCommands(const QStringList &image)
{
    QList<QPair<int, QByteArray>> blocks;
    for (int line = 1; line < image.size(); line += 8) {
        QByteArray data;
        for (int l = line; l < line + 8 && l < image.size(); ++l)
            data += image[l].mid(9, 32).toLatin1();
        blocks.append({line - 1, data});
    }
    return Commands(blocks);
}

inline QList<QByteArray> LoaderLines(const QList<QByteArray> &lines)
{
    QList<QByteArray> out;
    for (const QByteArray &l : lines)
        if (l == "+BL" || l == "+v" || l == "+BE" || l.startsWith("+W") || l.startsWith("+EE"))
            out << l;
    return out;
}

// What the loader keeps of an image: the data of every record from address 0.
inline QByteArray FlashedBytes(const QStringList &image)
{
    QByteArray bytes;
    for (int l = 1; l < image.size(); ++l)
        bytes += QByteArray::fromHex(image[l].mid(9, 32).toLatin1());
    return bytes;
}
