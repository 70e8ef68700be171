#pragma once
#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

#include "tools/FleetReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class TFleetRun;
class TformIncl;
class TOutArray;

// "Записать в несколько устройств…": the job (write a settings file, read
// every tracker's settings into files, update the firmware), a list of
// numbers, the ports (each with its modem), tries and the registration wait;
// then each line's progress and, at the end, the report table, saved as CSV.
class TdlgFleet : public QDialog
{
    Q_OBJECT
  public:
    // Refused while the tracker is being talked to.
    void reject() override;
    TdlgFleet(const QList<TformIncl *> &pages, QObject *memo, TOutArray *windowOut,
              QWidget *parent = nullptr);
    ~TdlgFleet() override;

    // Set-up.
    QComboBox *cbJob = nullptr;
    QPushButton *btnSettings = nullptr;
    QLabel *lbSettings = nullptr;
    QPlainTextEdit *meNumbers = nullptr;
    QPushButton *btnNumbersFile = nullptr;
    QLabel *lbFolder = nullptr;
    QPushButton *btnFolder = nullptr;
    // The ports checked in the list; without a check, the one typed below it.
    QListWidget *lstPorts = nullptr;
    QComboBox *ComPorts = nullptr;
    QPushButton *btnAddPort = nullptr;
    QSpinBox *sbTries = nullptr;
    QCheckBox *cbRegWait = nullptr;
    QPushButton *btnStart = nullptr;
    // Progress.
    QLabel *lbNumber = nullptr;
    QLabel *lbStep = nullptr;
    QLabel *lbCount = nullptr;
    QLabel *lbLeft = nullptr;
    QTableWidget *tblLines = nullptr;
    QProgressBar *pbDone = nullptr;
    QPushButton *btnCancel = nullptr;
    // Report.
    QTableWidget *Report = nullptr;
    QLabel *lbReport = nullptr;
    QPushButton *btnSaveCsv = nullptr;
    QPushButton *btnClose = nullptr;

    // What a file chooser is for, and the filter it offers.
    enum class TChoice { Settings, Numbers, Report, Folder };
    static QString FilterOf(TChoice what);
    // File choosers and message boxes; replaceable by tests.
    std::function<QString(TChoice what)> ChooseFile;
    std::function<void(const QString &)> ShowError;
    // A yes/no question; true for yes.
    std::function<bool(const QString &)> Ask;

    // A numbers file larger than this is refused, never read in part.
    static constexpr qint64 kMaxNumbersFileBytes = 16 << 20;

    void SetSettingsFile(const QString &path);
    void SetFolder(const QString &path);
    // 1 to 3 (write, read into files, update firmware).
    void SetJob(int job);
    // Checks the port in the list, adding it when it is not there.
    void AddPort(const QString &port);
    QStringList Ports() const;
    // Shortens the wait while an updated tracker reprograms itself (tests).
    int ReprogramWaitMs = 15000;
    // The images an update sends; empty: the built-in ones (tests give short ones).
    QStringList Image1, Image2;
    bool LoadNumbersFile(const QString &path);
    // Starts the run; false (nothing dialled) when the input is refused.
    bool Start();
    bool Running() const;
    QList<TFleetResult> Results() const { return results_; }
    // Where the report was saved at the end (empty when it could not be).
    QString CsvPath() const { return csvPath_; }
    bool SaveCsv(const QString &path);

  private:
    void UpdateProgress();
    void Finished();
    void Error(const QString &text);

    QList<TformIncl *> pages_;
    QObject *memo_;
    TOutArray *windowOut_;
    QStackedWidget *stack_ = nullptr;
    QString settingsFile_;
    QString folder_;
    std::unique_ptr<TFleetRun> run_;
    QTimer *drain_ = nullptr;
    QList<TFleetResult> results_;
    QString csvPath_;
};
