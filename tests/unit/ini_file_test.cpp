/*
 * Exercises TIniFile, which loads a settings file when constructed, answers reads from memory,
 * collects writes and puts them on disk through UpdateFile or its destructor. Each test writes
 * input bytes into a fresh temporary directory, opens a TIniFile on a path inside it and compares
 * what it reads, or the exact bytes that land on disk, with expected values. The saved form pinned
 * down here is Windows-1251 text with CR LF line ends, sections and keys in the order first
 * written, and existing lines kept in place. A second fixture starts every test from a known old
 * file and checks that failed saves leave it as it was.
 */
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Gives an empty array when the file cannot be opened, so a file that was never created compares
// equal to "".
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes each write replace the whole file, so a test can reuse one path for several cases
// in a row.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An ASSERT inside a void helper ends only the helper; the calling test goes on and fails
    // later on the bytes it reads.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test gets its own QTemporaryDir, removed with everything in it when the fixture is
// destroyed.
class IniFileTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    // Defaults to the single file name most tests use; tests with links or directories pass their
    // own name.
    QString Path(const char *name = "current.ini") const { return dir.filePath(name); }
};

// The inner scope destroys the writer before the file is read, so the check sees exactly what
// UpdateFile put there.
TEST_F(IniFileTest, RoundTripWritesCp1251CrLfInWalkOrder)
{
    {
        TIniFile ini(Path());
        ini.WriteString("formCommon", "etObjNum", "0042");
        ini.WriteString("formCommon", "etName", QStringLiteral("Общие настройки"));
        ini.WriteBool("formCommon", "cbGPRS", true);
        ini.WriteInteger("formGPRS", "cbMode", -1);
        ini.WriteBool("formGPRS", "rbOff", false);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Booleans are saved as 1 and 0, the negative integer keeps its sign, and both sections appear
    // in the order they were first written.
    const QByteArray expected = "[formCommon]\r\netObjNum=0042\r\netName=" +
                                cp1251::fromUnicode(QStringLiteral("Общие настройки")) +
                                "\r\ncbGPRS=1\r\n[formGPRS]\r\ncbMode=-1\r\nrbOff=0\r\n";
    EXPECT_EQ(ReadAll(Path()), expected);

    // A second object on the same path proves the bytes above decode back to the same Unicode text
    // and typed values.
    TIniFile back(Path());
    EXPECT_EQ(back.ReadString("formCommon", "etObjNum", "x"), "0042");
    EXPECT_EQ(back.ReadString("formCommon", "etName", "x"), QStringLiteral("Общие настройки"));
    EXPECT_TRUE(back.ReadBool("formCommon", "cbGPRS", false));
    EXPECT_EQ(back.ReadInteger("formGPRS", "cbMode", 7), -1);
    EXPECT_FALSE(back.ReadBool("formGPRS", "rbOff", true));
    EXPECT_EQ(back.ReadSections(), (QStringList{"formCommon", "formGPRS"}));
}

// Lookups match sections and keys whatever their letter case, while a write keeps the spelling
// already in the file.
TEST_F(IniFileTest, SectionsAndKeysIgnoreLetterCase)
{
    WriteAll(Path(), "[formCommon]\r\netObjNum=1\r\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("FORMCOMMON", "ETOBJNUM", "x"), "1");
    EXPECT_TRUE(ini.ValueExists("formcommon", "etobjnum"));
    EXPECT_TRUE(ini.SectionExists("FormCommon"));
    EXPECT_FALSE(ini.ValueExists("formCommon", "etObjNum2"));
    EXPECT_FALSE(ini.SectionExists("formGPRS"));

    ini.WriteString("FORMCOMMON", "ETOBJNUM", "2");
    ASSERT_TRUE(ini.UpdateFile());
    // Replaced, not added a second time; the file keeps its spelling.
    EXPECT_EQ(ReadAll(Path()), "[formCommon]\r\netObjNum=2\r\n");
}

TEST_F(IniFileTest, ExistingKeyReplacedInPlaceNewOnesAppended)
{
    // The comment line and the blank line before [B] must survive the save untouched.
    WriteAll(Path(), "; settings\r\n[A]\r\nk1=1\r\nk2=2\r\n\r\n[B]\r\nx=old\r\ny=3\r\n");
    TIniFile ini(Path());
    ini.WriteString("B", "x", "new");
    ini.WriteString("A", "k3", "3");
    ini.WriteString("C", "z", "9");
    ASSERT_TRUE(ini.UpdateFile());
    // The new key k3 goes after k2, the last key of [A], and before the blank line; the unknown
    // section [C] is appended at the end.
    EXPECT_EQ(ReadAll(Path()), "; settings\r\n[A]\r\nk1=1\r\nk2=2\r\nk3=3\r\n\r\n[B]\r\nx=new\r\n"
                               "y=3\r\n[C]\r\nz=9\r\n");
}

// Each value is stored under its own key k0, k1, and so on, and read once as an integer and once
// as a boolean.
TEST_F(IniFileTest, IntegersAndBooleansReadLeniently)
{
    struct Case {
        const char *text;
        int integer;  // with default 77
        bool boolean; // with default true
    };
    // Worked numbers: "$1F" reads as 31 and "0x10" as 16; blanks around " -5 " and the quotes
    // around "5" are dropped; "12abc", "1.5" and the value too big for an int fall back to the
    // default.
    const Case cases[] = {
        {"12", 12, true},    {" -5 ", -5, true}, {"0", 0, false},   {"$1F", 31, true},
        {"0x10", 16, true},  {"+3", 3, true},    {"abc", 77, true}, {"", 77, true},
        {"12abc", 77, true}, {"true", 77, true}, {"1.5", 77, true}, {"99999999999", 77, true},
        {"\"5\"", 5, true},
    };
    // Builds one file holding every case, so all of them are also read after one another from the
    // same parse.
    QByteArray file = "[S]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "k" + QByteArray::number(int(i)) + "=" + cases[i].text + "\r\n";
    WriteAll(Path(), file);
    TIniFile ini(Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString key = "k" + QString::number(i);
        // The streamed text names the failing case in the message.
        EXPECT_EQ(ini.ReadInteger("S", key, 77), cases[i].integer) << cases[i].text;
        EXPECT_EQ(ini.ReadBool("S", key, true), cases[i].boolean) << cases[i].text;
    }
    // A non-number reads as missing for a false default too.
    EXPECT_FALSE(ini.ReadBool("S", "k6", false));
    // A non-zero number reads as true even with a false default; only text that is no number at
    // all gives the default.
    EXPECT_TRUE(ini.ReadBool("S", "k0", false));
}

TEST_F(IniFileTest, ValuesThatTheReaderWouldAlterSurviveTheRoundTrip)
{
    // Every value here could be changed by a lax reader: trimmed blanks, stripped quotes, a split
    // at the first "=", or a second line.
    const QString values[] = {"  leading", "trailing  ", "\"quoted\"",  "'single'",
                              "",          "a=b=c",      "line1\nline2"};
    {
        TIniFile ini(Path());
        int i = 0;
        for (const QString &v : values)
            ini.WriteString("S", "k" + QString::number(i++), v);
        // The key after the multi-line value checks that nothing written before it spilled into
        // its line.
        ini.WriteString("S", "after", "ok");
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile back(Path());
    // Only the first six values must come back unchanged; the seventh, with a line break, is
    // checked on its own below.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.ReadString("S", "k" + QString::number(i), "x"), values[i]);
    // A line break cannot split the entry into a second line.
    EXPECT_EQ(back.ReadString("S", "k6", "x"), "line1 line2");
    EXPECT_EQ(back.ReadString("S", "after", "x"), "ok");
}

// The reader skips lines with control characters as binary garbage; a value
// holding one (a text the tracker sent with noise in it) must not be written
// into such a line and vanish on the next start.
TEST_F(IniFileTest, ValueWithControlCharactersIsKeptWithBlanks)
{
    // Worked cases: each control character except tab becomes one blank, so CR LF gives two
    // blanks, while tab and the character 0x7F are kept.
    const struct {
        QString value;
        QString readBack;
    } cases[] = {{QString::fromLatin1("a\x01"
                                      "b",
                                      3),
                  "a b"},
                 {QString::fromLatin1("\0nul", 4), " nul"},
                 {QString::fromLatin1("tab\there\x1f", 9), "tab\there "},
                 {QString::fromLatin1("x\r\n\x7f"
                                      "y",
                                      5),
                  "x  \x7f"
                  "y"}};
    {
        TIniFile ini(Path());
        int i = 0;
        // The keys are k0 to k3 in case order, matching the read-back loop below.
        for (const auto &c : cases)
            ini.WriteString("S", "k" + QString::number(i++), c.value);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile back(Path());
    int i = 0;
    for (const auto &c : cases)
        EXPECT_EQ(back.ReadString("S", "k" + QString::number(i++), "missing"), c.readBack) << i;
}

TEST_F(IniFileTest, BrokenHeaderIsNoEntryAndCannotBecomeASection)
{
    // The line "[Half=x" has no closing bracket, so it is neither a header nor an entry, and A=1
    // still belongs to [Main].
    WriteAll(Path(), "[Main]\r\n[Half=x\r\nA=1\r\n");
    {
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadSection("Main"), QStringList{"A"});
        // A value holding "]" is written back to check that its line is not read as a section
        // header.
        ini.WriteString("Main", "A", "a ] b");
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile back(Path());
    EXPECT_EQ(back.ReadSections(), QStringList{"Main"});
    EXPECT_EQ(back.ReadString("Main", "A", "missing"), "a ] b");
}

TEST_F(IniFileTest, DamagedFilesReadWithoutFailureAndSaveClean)
{
    // Each case is loaded, read, given a new value and saved, and the saved file is then checked
    // for stray bytes and read once more.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *objNum; // expected formCommon/etObjNum, null when missing
    };
    // A fixed byte sequence from a simple formula, 512 bytes that take many different values,
    // including control bytes, so that no line in it is readable.
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary += char((i * 37 + 11) & 0xFF);
    const Case cases[] = {
        {"empty", "", nullptr},
        {"lf only", "[formCommon]\netObjNum=5\n", "5"},
        {"cr only", "[formCommon]\retObjNum=5\r", "5"},
        {"truncated", "[formCommon]\r\netObjNum=5\r\netNa", "5"},
        {"cut in header", "[formCommon]\r\netObjNum=5\r\n[formG", "5"},
        {"garbage lines", "garbage\r\n[formCommon]\r\n???\r\n=x\r\netObjNum=5\r\n]]\r\n", "5"},
        {"binary", binary, nullptr},
        {"binary then good", binary + "\r\n[formCommon]\r\netObjNum=5\r\n", "5"},
        {"utf8 bom", "\xEF\xBB\xBF[formCommon]\r\netObjNum=5\r\n", "5"},
        {"nul inside", QByteArray("[formCommon]\r\netObjNum=5\r\nx\0y=1\r\n", 30), "5"},
    };
    for (const Case &c : cases) {
        // Adds the case name to every failure message inside this loop pass.
        SCOPED_TRACE(c.name);
        WriteAll(Path(), c.bytes);
        {
            TIniFile ini(Path());
            const QString v = ini.ReadString("formCommon", "etObjNum", "missing");
            // A null expectation means the key must not be found and the default "missing" comes
            // back.
            EXPECT_EQ(v, c.objNum ? QString(c.objNum) : QString("missing"));
            ini.WriteString("formCommon", "etObjNum", "7");
            ASSERT_TRUE(ini.UpdateFile());
        }
        // Whatever the input held, the saved file may contain only CR, LF and bytes from 0x20 up.
        const QByteArray saved = ReadAll(Path());
        for (char ch : saved)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || uchar(ch) >= 0x20) << int(uchar(ch));
        // A fresh object must find the new value, so the cleaned file is also readable.
        EXPECT_EQ(TIniFile(Path()).ReadString("formCommon", "etObjNum", "x"), "7");
    }
}

TEST_F(IniFileTest, SavedFileNeverStartsWithAUtf8Mark)
{
    // The unreadable first line is dropped; the entry below it, in the code
    // page, begins with the three bytes of a UTF-8 mark.
    const QByteArray name = cp1251::fromUnicode(QStringLiteral("Общие"));
    // The first line is no entry, and the second begins with the three bytes EF BB BF before
    // "key=1".
    WriteAll(Path(), "note\r\n\xEF\xBB\xBFkey=1\r\n[formCommon]\r\netName=" + name + "\r\n");
    {
        TIniFile ini(Path());
        ini.WriteString("formCommon", "etObjNum", "7");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Dropping the unreadable first line would leave those three bytes at the start of the file.
    EXPECT_FALSE(ReadAll(Path()).startsWith("\xEF\xBB\xBF"));
    TIniFile back(Path());
    EXPECT_EQ(back.ReadString("formCommon", "etName", "x"), QStringLiteral("Общие"));
    EXPECT_EQ(back.ReadString("formCommon", "etObjNum", "x"), "7");
}

TEST_F(IniFileTest, MissingOrUnreadableFileIsEmpty)
{
    // A path that does not exist gives an empty object: no sections, and every read returns its
    // default.
    TIniFile missing(Path("nope.ini"));
    EXPECT_FALSE(missing.SectionExists("formCommon"));
    EXPECT_EQ(missing.ReadInteger("formCommon", "k", 3), 3);
    // A directory in place of the file reads as empty too.
    QDir(dir.path()).mkdir("adir.ini");
    // A directory with the file's name cannot be read as a file, so it too reads as empty.
    TIniFile directory(Path("adir.ini"));
    EXPECT_TRUE(directory.ReadSections().isEmpty());
    // Nothing written: nothing to save, no file created.
    EXPECT_TRUE(missing.UpdateFile());
    EXPECT_FALSE(QFile::exists(Path("nope.ini")));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    // [A] and [a] are two sections in the file but the same name to lookups.
    WriteAll(Path(), "[A]\r\na=1\r\n[B]\r\nb=2\r\nc=3\r\n[a]\r\nd=4\r\n");
    TIniFile ini(Path());
    // Both [A] and [a] go, as the saved bytes below show.
    ini.EraseSection("a");
    // The key is found in spite of its letter case, so c=3 is removed while b=2 stays.
    ini.DeleteKey("B", "C");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadSection("b"), QStringList{"b"});
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(Path()), "[B]\r\nb=2\r\n");
}

// No UpdateFile call: the destructor alone must write the pending value.
TEST_F(IniFileTest, DestructorSavesPendingWrites)
{
    {
        TIniFile ini(Path());
        ini.WriteInteger("S", "n", 5);
    }
    EXPECT_EQ(ReadAll(Path()), "[S]\r\nn=5\r\n");
}

// The old file must survive every failed save.
class IniSaveFailureTest : public IniFileTest
{
  protected:
    // The default member initializer of old runs when the fixture is constructed, before SetUp
    // uses it.
    void SetUp() override { WriteAll(Path(), old); }
    const QByteArray old = "[S]\r\nk=old\r\n";
};

TEST_F(IniSaveFailureTest, ReadOnlyDirectory)
{
    // The superuser can write into a directory without write permission, so the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    // Leaves the directory readable and searchable but not writable, so no file in it can be
    // created or renamed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    TIniFile ini(Path());
    ini.WriteString("S", "k", "new");
    // The save must report failure and leave a non-empty message in ErrorString.
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.ErrorString().isEmpty());
    // Write permission comes back before the check, so the temporary directory can also be removed
    // afterwards.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadAll(Path()), old);
}

TEST_F(IniSaveFailureTest, DiskFull)
{
    // A file size limit makes the write fail the way a full disk does.
    rlimit saved{};
    // The current limit is kept so it can be put back once the test is done.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Without ignoring SIGXFSZ, going past the size limit would end the whole test process instead
    // of failing the write.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 bytes is less than the section, key and 500 characters written below.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    QString error;
    {
        TIniFile ini(Path());
        ini.WriteString("S", "k", QString(500, u'x'));
        // Result and message are kept here because the object is destroyed before the checks run.
        ok = ini.UpdateFile();
        error = ini.ErrorString();
    } // the destructor's second try fails the same way
    // The limit and the signal handler are put back before any check, so a failed expectation
    // cannot leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    // The old contents stay in place and only current.ini is listed, so no temporary file is left
    // next to it.
    EXPECT_EQ(ReadAll(Path()), old);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"current.ini"});
}

TEST_F(IniSaveFailureTest, FolderThatCannotHoldFiles)
{
    // A file cannot be created inside a directory that does not exist under /proc, so the save
    // must fail.
    TIniFile ini("/proc/t3config-no-such-dir/current.ini");
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    // After the failed save the writes are still pending, so IsDirty stays true.
    EXPECT_TRUE(ini.IsDirty());
}

} // namespace

namespace
{

// Saving through a symbolic link must keep the link and rewrite the file it points to, with its
// permission bits.
TEST_F(IniFileTest, SaveKeepsPermissionsAndReplacesThroughALink)
{
    WriteAll(Path("real.ini"), "[S]\r\nk=1\r\n");
    // Owner read and write only, which is 0600 in the check below.
    QFile::setPermissions(Path("real.ini"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::link(Path("real.ini"), Path("link.ini")));
    TIniFile ini(Path("link.ini"));
    ini.WriteString("S", "k", "2");
    ASSERT_TRUE(ini.UpdateFile());
    // The link is still a link after the save, not replaced by a plain file.
    EXPECT_TRUE(QFileInfo(Path("link.ini")).isSymLink());
    EXPECT_EQ(ReadAll(Path("real.ini")), "[S]\r\nk=2\r\n");
    struct stat st {
    };
    ASSERT_EQ(stat(QFile::encodeName(Path("real.ini")).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits of st_mode, dropping the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
