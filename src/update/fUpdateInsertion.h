#pragma once
#include <QDialog>
#include <functional>

#include "FirmwareImage.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Обновление версии прошивки": the service mode's choice of a HEX file,
// shown byte by byte in sgHex for the file-based update.
class TformUpdateInsertion : public QDialog
{
    Q_OBJECT
  public:
    explicit TformUpdateInsertion(QWidget *parent);

    QLineEdit *etPath = nullptr;
    QPushButton *RzBitBtn1 = nullptr;
    QTableWidget *sgHex = nullptr;
    QLabel *lbProblem = nullptr; // why a file did not read completely
    QPushButton *btnOk = nullptr, *btnCancel = nullptr;

    void RzBitBtn1Click();
    // Fills sgHex from the file; remembers whether it read completely.
    void ReadHexFile(const QString &fileName);
    bool FileComplete() const { return complete_; }
    QString Problem() const { return problem_; }
    // Block data digits for the block starting at grid row line; rows past
    // the last grid row are erased flash (FF).
    QString RowsData(int line) const;
    QString RowKey(int line) const;
    int DataRows() const;
    // Where the file dialog starts: the folder of the last HEX file chosen.
    static QString StartFolder();
    // Returns the chosen file or an empty string; replaceable by tests.
    std::function<QString()> OpenHexHook;

  private:
    void FormCreate();
    QString openHex();

    bool complete_ = false;
    QString problem_;
};
