#include "app/fMain.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TformMain::kAppTitle));
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("t3config"));
    // The interface is Russian: standard buttons ("Да", "Нет", "Отмена") and
    // file dialogs follow it whatever the system language.
    QTranslator qtRussian;
    if (qtRussian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtRussian);
    TformMain formMain;
    formMain.show();
    // Logging out or a kill ends the program as a closed window does: the
    // settings are saved.
    OnQuitRequest(&formMain, [] { QApplication::closeAllWindows(); });
    return app.exec();
}
