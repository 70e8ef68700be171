#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// Built-in images: line 0 the version text, lines 1 to n the records.
// A resource that cannot be loaded leaves its list empty.
void LoadBuiltInImages(QStringList &image1, QStringList &image2);
// 2 for a flash chip whose name contains "M45", else 1 (also when unknown).
int ChooseImage(const QString &flashChip);
// "REV 07.600.070" gives 600 and 70; a part that is not a number gives -1.
void ParseImageVersion(const QString &text, int &major, int &minor);
// The built-in image (its version line) is offered to a tracker older than
// it that runs at least 600.29; otherwise why not, else an empty text.
QString UpdateNotOffered(const QString &imageVersionLine, int versionMajor, int versionMinor);
// The data digits of a record line: without ":", length, address, type and
// the check byte, which is never looked at.
QString RecordData(const QString &record);

// XOR of the bytes of a string of hex digit pairs.
uint8_t XorSum(const QString &dataHex);
// "W" + index (four digits) + ":" + data + ":" + XOR sum.
QString BlockCommand(const QString &index, const QString &dataHex);
QString BlockIndex(int line);
// "EE" and the four running sums.
QString ClosingCommand(const std::array<uint32_t, 4> &sums);
// A block answer is good when "OK" came and the trimmed reply starts with
// the block's index.
bool BlockConfirmed(bool ok, const QString &reply, const QString &index);

// An Intel HEX file read into rows of 16 bytes keyed by address / 16.
struct THexRow {
    QString key;       // four hex digits
    QStringList bytes; // up to 16 pairs
};
struct THexRead {
    QList<THexRow> rows;
    // Every record was sound and the end-of-file record came after data.
    // Otherwise stopLine (1-based) is the line where reading stopped (0: the
    // file as a whole was refused: unreadable, too large, empty, no data, no
    // end record) and reason says why.
    bool complete = false;
    int stopLine = 0;
    QString reason;
};
THexRead ReadHexLines(const QStringList &lines);
inline constexpr qint64 kMaxHexFileBytes = 1024 * 1024;
THexRead ReadHexText(const QString &fileName);
// The window's words for a file that did not read completely.
QString HexReadProblem(const THexRead &read);
