/*
 * Holds an INI file in memory. Load parses it once into sections, each a list of lines that are
 * either key/value entries or comment and blank text kept as written; the file is read as UTF-8
 * when it starts with a byte order mark and as code page 1251 otherwise. Lookups of sections and
 * keys ignore case, and the first match wins. Writes edit the list and set dirty_. UpdateFile,
 * also run by the destructor, serializes back to code page 1251 with CRLF line ends and replaces
 * the file through WriteFileAtomically.
 */
#include "IniFile.h"
#include "Cp1251.h"
#include "IntText.h"
#include "ProgramDir.h"
#include <QFile>
#include <climits>
#include <utility>

namespace
{

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasControlChars(const QString &s)
{
    // A tab is allowed; any other character below 0x20, such as a NUL, marks the line.
    for (QChar c : s)
        if (c.unicode() < 0x20 && c != u'\t')
            return true;
    return false;
}

// The profile reader trims values and drops one pair of enclosing quotes.
QString UnquoteValue(const QString &raw)
{
    QString v = raw.trimmed();
    // Only matching quotes at both ends are dropped: 'abc' gives abc, while "abc' stays as it is.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// Quotes a value the reader would otherwise change (outer blanks or quotes).
// Control characters become blanks: a line break would split the entry, and
// the reader skips a line with any other one, losing the value.
QString StoredValue(const QString &value)
{
    QString v = value;
    for (QChar &c : v)
        if (c.unicode() < 0x20 && c != u'\t')
            c = u' ';
    if (v.isEmpty())
        return v;
    // Examples: " a" is stored as " a" wrapped in quotes, and the reader's trim and unquote give "
    // a" back; a value that is already "x" in quotes gets a second pair, so "x" in quotes comes
    // back.
    const bool outerBlank = v.front().isSpace() || v.back().isSpace();
    const bool outerQuote =
        v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    if (outerBlank || outerQuote)
        return u'"' + v + u'"';
    return v;
}

} // namespace

// Loads at once. A missing or unreadable file leaves no sections, so reads return their defaults
// and writes start a new file.
TIniFile::TIniFile(const QString &path) : path_(path)
{
    Load();
}

TIniFile::~TIniFile()
{
    // The result is not checked here; a caller that needs to know whether the save worked calls
    // UpdateFile itself first.
    if (dirty_)
        UpdateFile();
}

void TIniFile::Load()
{
    if (path_.isEmpty())
        return;
    QFile f(ProgramFileToRead(path_));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = cp1251::toUnicode(bytes);

    Section *current = nullptr;
    qsizetype start = 0;
    // Lines end at CR, LF or CRLF. Going up to size lets a last line without a break be read. For
    // "a=1\r\n" (size 5), the first pass takes "a=1" and steps over the CRLF to start 5; the
    // second pass sees an empty last line and stops, so no blank line is added.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QString line = text.mid(start, end - start);
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n')
            ++end;
        const bool last = end >= text.size();
        start = end + 1;
        if (last && line.isEmpty())
            break;

        const QString t = line.trimmed();
        if (HasControlChars(line))
            continue; // binary garbage: skipped, so the next save is clean
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                // The name is the trimmed text between '[' and the first ']'; anything after ']'
                // is lost. A repeated header makes a second section, which FindSection never
                // reaches.
                sections_.push_back(Section{t.mid(1, close - 1).trimmed(), true, {}});
                current = &sections_.back();
            }
            // A broken header is no entry either: kept as a key, it would
            // read back as a header once its value holds a "]".
            continue;
        }
        // Entries before any header go into a section without a header. Lookups never match it,
        // but Serialize writes it back first.
        if (!current) {
            sections_.push_back(Section{QString(), false, {}});
            current = &sections_.back();
        }
        const qsizetype eq = t.indexOf(u'=');
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#')) {
            current->lines.push_back(Line{QString(), QString(), line});
        } else if (eq > 0) {
            // The key is the trimmed text before the first '='. The value keeps the rest
            // untrimmed, and UnquoteValue trims it on reading. A line starting with '=' has no key
            // and is dropped.
            current->lines.push_back(Line{t.left(eq).trimmed(), t.mid(eq + 1), QString()});
        }
        // Any other line is not an entry and is dropped.
    }
}

const TIniFile::Section *TIniFile::FindSection(const QString &name) const
{
    for (const Section &s : sections_)
        if (s.hasHeader && SameName(s.name, name))
            return &s;
    return nullptr;
}

TIniFile::Section *TIniFile::FindSection(const QString &name)
{
    // The non-const overload reuses the const search.
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

const TIniFile::Line *TIniFile::FindKey(const Section &s, const QString &key)
{
    for (const Line &l : s.lines)
        if (!l.key.isEmpty() && SameName(l.key, key))
            return &l;
    return nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = FindSection(section);
    if (!s)
        return def;
    const Line *l = FindKey(*s, key.trimmed());
    return l ? UnquoteValue(l->value) : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int v = 0;
    // An absent key reaches ParseIntText as an empty string; def is returned whenever that parse
    // reports failure.
    return ParseIntText(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // Any nonzero number is true; passing def as 1 or 0 means text that is no number also gives
    // def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString k = key.trimmed();
    // An empty key or section name changes nothing and leaves dirty_ unset.
    if (k.isEmpty() || section.isEmpty())
        return;
    // Set even when the value is unchanged, so the next UpdateFile rewrites the file.
    dirty_ = true;
    Section *s = FindSection(section);
    if (!s) {
        sections_.push_back(Section{section.trimmed(), true, {}});
        s = &sections_.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && SameName(l.key, k)) {
            l.value = StoredValue(value);
            return;
        }
    }
    // After the last entry, so trailing blank or comment lines stay below it.
    auto pos = s->lines.end();
    // With lines "a=1", "" and "; note", pos steps back over the comment and the blank, so a new
    // b=2 lands right after a=1.
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty())
        --pos;
    s->lines.insert(pos, Line{k, StoredValue(value), QString()});
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    return s && FindKey(*s, key.trimmed());
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = FindSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                keys << l.key;
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const Section &s : sections_)
        if (s.hasHeader)
            names << s.name;
    return names;
}

void TIniFile::EraseSection(const QString &section)
{
    for (auto it = sections_.begin(); it != sections_.end();) {
        if (it->hasHeader && SameName(it->name, section)) {
            // Every section of that name goes, repeats included; the leading section without a
            // header is never removed.
            it = sections_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = FindSection(section);
    if (!s)
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (!it->key.isEmpty() && SameName(it->key, key.trimmed())) {
            // Only the first match is removed; a repeat of the key further down becomes the one
            // that lookups find.
            s->lines.erase(it);
            dirty_ = true;
            return;
        }
    }
}

QByteArray TIniFile::Serialize() const
{
    QString out;
    for (const Section &s : sections_) {
        // Headers come from the trimmed name, so "[ A ]" is written back as "[A]"; comment and
        // blank lines are written exactly as read.
        if (s.hasHeader)
            out += u'[' + s.name + QStringLiteral("]\r\n");
        for (const Line &l : s.lines) {
            if (l.key.isEmpty())
                out += l.raw;
            else
                out += l.key + u'=' + l.value;
            out += QStringLiteral("\r\n");
        }
    }
    QByteArray bytes = cp1251::fromUnicode(out);
    // A first entry whose name begins "п»ї" has the bytes of a UTF-8 mark: the
    // whole file would read back as UTF-8. A blank first line keeps it apart.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\r\n");
    return bytes;
}

bool TIniFile::UpdateFile()
{
    if (!dirty_)
        return true;
    // Cleared first so that error_ only describes this attempt. On failure dirty_ stays set, so a
    // later UpdateFile or the destructor tries again.
    error_.clear();
    if (!WriteFileAtomically(path_, Serialize(), &error_))
        return false;
    dirty_ = false;
    return true;
}
