// A port the user may not open: a Russian sentence says why, the driver's
// error stays after it and one line says how to get access. The open runs in
// a child started without root's rights.
#include "link/XComDrv.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The child: started with T3_OPEN_AS_CHILD=<device>, it opens the device
// before the tests would run and prints the error's code and its text as the
// user is shown it.
int OpenAsChildIfAsked()
{
    const char *device = std::getenv("T3_OPEN_AS_CHILD");
    if (!device)
        return 0;
    TXComm comm;
    comm.SetDeviceName(QString::fromLocal8Bit(device));
    try {
        comm.Open();
        std::printf("opened");
    } catch (const EDeviceError &e) {
        std::printf("%d\n%s", e.Code(), e.Explained(QStringLiteral("\n")).toUtf8().constData());
    }
    std::fflush(stdout);
    std::_Exit(0);
}
[[maybe_unused]] const int kChild = OpenAsChildIfAsked();

struct Pty {
    int master = -1;
    QString slave;
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

QString SelfPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Runs the child, as `user` through setpriv when given, else as ourselves.
QStringList OpenInChild(const QString &device, const char *user, const char *group)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T3_OPEN_AS_CHILD"), device);
    p.setProcessEnvironment(env);
    if (user)
        p.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(user), QStringLiteral("--regid=%1").arg(group),
                 QStringLiteral("--clear-groups"), SelfPath()});
    else
        p.start(SelfPath(), {});
    if (!p.waitForFinished(30000))
        return {QStringLiteral("child did not finish")};
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')) << err;
}
} // namespace

TEST(SerialAccess, DeniedOpenKeepsTheErrorAndSaysWhichGroupToJoin)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    const QByteArray slave = pty.slave.toLocal8Bit();
    QStringList out;
    if (::geteuid() == 0) {
        const group *dialout = ::getgrnam("dialout");
        if (!dialout || !::getpwnam("nobody") || QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "needs group dialout, user nobody and setpriv";
        const QString ask = "Access denied: " + pty.slave +
                            " (group \"%1\") is not open to a group the user could join; ask the "
                            "administrator for access (serial ports usually belong to group "
                            "\"dialout\") and log in again.";
        const struct {
            gid_t gid;
            mode_t mode;
            QString hint;
        } cases[] = {
            // As an installer's machine has it: the user is no member yet.
            {dialout->gr_gid, 0660,
             "Access denied: " + pty.slave +
                 " belongs to group \"dialout\"; add the user to it (sudo usermod -aG dialout "
                 "nobody) and log in again."},
            {dialout->gr_gid, 0600, ask.arg("dialout")},
            {0, 0660, ask.arg("root")},
        };
        for (const auto &c : cases) {
            ASSERT_EQ(::chown(slave.constData(), 0, c.gid), 0);
            ASSERT_EQ(::chmod(slave.constData(), c.mode), 0);
            out = OpenInChild(pty.slave, "nobody", "nogroup");
            ASSERT_EQ(out.size(), 5) << out.join('|').toStdString();
            EXPECT_EQ(out[0], "65535");
            EXPECT_EQ(out[1], "Нет прав на доступ к порту.");
            EXPECT_EQ(out[2], "Cannot open device " + pty.slave);
            EXPECT_EQ(out[3], c.hint) << c.mode;
        }
    } else {
        // Without root: our own pty with a mode that refuses its owner.
        ASSERT_EQ(::chmod(slave.constData(), 0), 0);
        out = OpenInChild(pty.slave, nullptr, nullptr);
        ASSERT_GE(out.size(), 4) << out.join('|').toStdString();
        EXPECT_EQ(out[0], "65535");
        EXPECT_EQ(out[1], "Нет прав на доступ к порту.");
        EXPECT_EQ(out[2], "Cannot open device " + pty.slave);
        EXPECT_TRUE(out[3].startsWith("Access denied: " + pty.slave + " (group \""))
            << out[3].toStdString();
    }
    EXPECT_EQ(out.size(), 5) << "two lines added, no more: " << out.join('|').toStdString();
}
