#pragma once
#include <QString>

// The directory of the program file, ending with "/". When that directory is
// not writable, or is a system folder (under /usr or /opt, an installed
// package), the per-user configuration folder (created when missing) so that
// current.ini is kept there.
QString ProgramDir();

// The file to read for a path in ProgramDir(). When the settings live in the
// per-user folder and a file is not there yet, the one beside the program is
// read instead (an installer may have put current.ini there); writes still
// go to path.
QString ProgramFileToRead(const QString &path);

// Tests point the program directory elsewhere; an empty path restores the
// normal rule.
void SetProgramDirOverride(const QString &dir);

// Tests: stand-ins for the program's folder, whether it may be written, and
// the per-user folder. An empty program folder restores the real ones.
void SetProgramDirsForTests(const QString &programDir, bool writable, const QString &userDir);
