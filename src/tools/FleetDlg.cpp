/*
 * Runs one job (write a settings file, read settings into files, or update firmware) over a list
 * of phone numbers through a TFleetRun, on a stack of three pages: set-up, progress and report.
 * Start checks the inputs, builds a TSetup, lets the run prepare itself, and asks about probable
 * duplicate numbers before it keeps the run in run_. It then starts a 50 ms timer that calls the
 * run's Drain. The run's Progress signal refreshes the labels and the table of lines. Its queued
 * Finished signal fills the report, saves a CSV copy and resets run_. A non-null run_ means
 * running: Start refuses a second run, and closing becomes a cancel.
 */
#include "tools/FleetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/IniFile.h"
#include "platform/PortEnum.h"
#include "platform/ProgramDir.h"
#include "tools/FleetList.h"
#include "tools/FleetRun.h"

TdlgFleet::TdlgFleet(const QList<TformIncl *> &pages, QObject *memo, TOutArray *windowOut,
                     QWidget *parent)
    : QDialog(parent), pages_(pages), memo_(memo), windowOut_(windowOut)
{
    setObjectName(QStringLiteral("dlgFleet"));
    setWindowTitle(QStringLiteral("Записать в несколько устройств"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    // ---- set-up
    auto *setup = new QWidget(stack_);
    auto *form = new QFormLayout(setup);
    cbJob = new QComboBox(setup);
    cbJob->setObjectName(QStringLiteral("cbJob"));
    cbJob->addItems({QStringLiteral("Записать файл настроек, прочитать и сравнить"),
                     QStringLiteral("Прочитать настройки каждого устройства в свой файл"),
                     QStringLiteral("Обновить прошивку встроенным образом")});
    auto *jobLabel = new QLabel(QStringLiteral("Задание:"), setup);
    jobLabel->setBuddy(cbJob);
    form->addRow(jobLabel, cbJob);

    auto *fileRow = new QHBoxLayout;
    btnSettings = new QPushButton(QStringLiteral("Выбрать…"), setup);
    btnSettings->setObjectName(QStringLiteral("btnSettings"));
    lbSettings = new QLabel(QStringLiteral("(не выбран)"), setup);
    lbSettings->setObjectName(QStringLiteral("lbSettings"));
    fileRow->addWidget(lbSettings, 1);
    fileRow->addWidget(btnSettings);
    auto *fileLabel = new QLabel(QStringLiteral("Файл настроек:"), setup);
    fileLabel->setBuddy(btnSettings);
    btnSettings->setAccessibleName(QStringLiteral("Файл настроек: ") + lbSettings->text());
    form->addRow(fileLabel, fileRow);

    auto *folderRow = new QHBoxLayout;
    btnFolder = new QPushButton(QStringLiteral("Выбрать…"), setup);
    btnFolder->setObjectName(QStringLiteral("btnFolder"));
    lbFolder = new QLabel(setup);
    lbFolder->setObjectName(QStringLiteral("lbFolder"));
    folderRow->addWidget(lbFolder, 1);
    folderRow->addWidget(btnFolder);
    auto *folderLabel = new QLabel(QStringLiteral("Папка для файлов настроек:"), setup);
    folderLabel->setBuddy(btnFolder);
    form->addRow(folderLabel, folderRow);
    // Read jobs default to the backups folder under the program folder.
    SetFolder(ProgramDir() + QStringLiteral("backups"));

    meNumbers = new QPlainTextEdit(setup);
    meNumbers->setObjectName(QStringLiteral("meNumbers"));
    meNumbers->setPlaceholderText(QStringLiteral("по одному номеру в строке"));
    meNumbers->setAccessibleName(QStringLiteral("Номера телефонов"));
    btnNumbersFile = new QPushButton(QStringLiteral("Загрузить список из файла…"), setup);
    btnNumbersFile->setObjectName(QStringLiteral("btnNumbersFile"));
    auto *numbersBox = new QVBoxLayout;
    numbersBox->addWidget(meNumbers);
    numbersBox->addWidget(btnNumbersFile, 0, Qt::AlignLeft);
    auto *numbersLabel = new QLabel(QStringLiteral("Номера телефонов:"), setup);
    numbersLabel->setBuddy(meNumbers);
    form->addRow(numbersLabel, numbersBox);

    // Every port with a modem makes a line of its own.
    lstPorts = new QListWidget(setup);
    lstPorts->setObjectName(QStringLiteral("lstPorts"));
    lstPorts->setAccessibleName(QStringLiteral("Com-порты с модемами"));
    lstPorts->setMaximumHeight(90);
    // Every enumerated port is added, and then all of them are unchecked, so only ports the user
    // adds or ticks are used.
    for (const QString &port : EnumSerialPorts())
        AddPort(port);
    for (int i = 0; i < lstPorts->count(); ++i)
        lstPorts->item(i)->setCheckState(Qt::Unchecked);
    auto *portsLabel = new QLabel(QStringLiteral("Com-порты с модемами:"), setup);
    portsLabel->setBuddy(lstPorts);
    form->addRow(portsLabel, lstPorts);
    ComPorts = new QComboBox(setup);
    ComPorts->setObjectName(QStringLiteral("ComPorts"));
    ComPorts->setEditable(true);
    ComPorts->setAccessibleName(QStringLiteral("Com-порт"));
    ComPorts->addItems(EnumSerialPorts());
    btnAddPort = new QPushButton(QStringLiteral("Добавить"), setup);
    btnAddPort->setObjectName(QStringLiteral("btnAddPort"));
    btnAddPort->setToolTip(QStringLiteral("Добавить порт в список линий"));
    cbRegWait = new QCheckBox(QStringLiteral("Ждать регистрации в сети GSM?"), setup);
    cbRegWait->setObjectName(QStringLiteral("cbRegWait"));
    {
        // The connection dialog's last choices.
        const TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
        ComPorts->setEditText(ini.ReadString(QStringLiteral("Connect"), QStringLiteral("ComPort"),
                                             QStringLiteral(" ")));
        cbRegWait->setChecked(
            ini.ReadBool(QStringLiteral("Connect"), QStringLiteral("WaitCREG"), true));
    }
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(ComPorts, 1);
    portRow->addWidget(btnAddPort);
    auto *portLabel = new QLabel(QStringLiteral("Com-порт:"), setup);
    portLabel->setBuddy(ComPorts);
    form->addRow(portLabel, portRow);
    sbTries = new QSpinBox(setup);
    sbTries->setObjectName(QStringLiteral("sbTries"));
    // Tries per number run from 1 to 9, default 2.
    sbTries->setRange(1, 9);
    sbTries->setValue(2);
    sbTries->setToolTip(
        QStringLiteral("Занятый, не ответивший или оборвавшийся вызов набирается снова в конце "
                       "очереди, пока не исчерпаны попытки"));
    auto *triesLabel = new QLabel(QStringLiteral("Попыток на номер:"), setup);
    triesLabel->setBuddy(sbTries);
    form->addRow(triesLabel, sbTries);
    form->addRow(QString(), cbRegWait);
    btnStart = new QPushButton(QStringLiteral("Начать"), setup);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    form->addRow(QString(), btnStart);
    stack_->addWidget(setup);
    // Index 0 is the write job, which needs a settings file. The other jobs save files, so they
    // need the folder instead.
    const auto showJob = [=, this](int index) {
        const bool write = index == 0;
        for (QWidget *w : {static_cast<QWidget *>(fileLabel), static_cast<QWidget *>(lbSettings),
                           static_cast<QWidget *>(btnSettings)})
            w->setVisible(write);
        for (QWidget *w : {static_cast<QWidget *>(folderLabel), static_cast<QWidget *>(lbFolder),
                           static_cast<QWidget *>(btnFolder)})
            w->setVisible(!write);
    };
    connect(cbJob, &QComboBox::currentIndexChanged, this, showJob);
    // Sets the rows shown for the initial job, since no index change has fired yet.
    showJob(0);

    // ---- progress
    auto *progress = new QWidget(stack_);
    auto *pl = new QFormLayout(progress);
    lbNumber = new QLabel(progress);
    lbNumber->setObjectName(QStringLiteral("lbNumber"));
    lbStep = new QLabel(progress);
    lbStep->setObjectName(QStringLiteral("lbStep"));
    lbStep->setWordWrap(true);
    lbCount = new QLabel(progress);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    lbLeft = new QLabel(progress);
    lbLeft->setObjectName(QStringLiteral("lbLeft"));
    tblLines = new QTableWidget(0, 4, progress);
    tblLines->setObjectName(QStringLiteral("tblLines"));
    tblLines->setAccessibleName(QStringLiteral("Линии"));
    tblLines->setHorizontalHeaderLabels({QStringLiteral("Порт"), QStringLiteral("Номер"),
                                         QStringLiteral("Шаг"), QStringLiteral("Ход")});
    tblLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblLines->verticalHeader()->setVisible(false);
    tblLines->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    pbDone = new QProgressBar(progress);
    pbDone->setObjectName(QStringLiteral("pbDone"));
    pbDone->setAccessibleName(QStringLiteral("Обработано устройств"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), progress);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    pl->addRow(tblLines);
    pl->addRow(QStringLiteral("Номер:"), lbNumber);
    pl->addRow(QStringLiteral("Шаг:"), lbStep);
    pl->addRow(QStringLiteral("Обработано:"), lbCount);
    pl->addRow(QStringLiteral("Осталось:"), lbLeft);
    pl->addRow(pbDone);
    pl->addRow(QString(), btnCancel);
    stack_->addWidget(progress);

    // ---- report
    auto *report = new QWidget(stack_);
    auto *rl = new QVBoxLayout(report);
    lbReport = new QLabel(report);
    lbReport->setObjectName(QStringLiteral("lbReport"));
    lbReport->setWordWrap(true);
    // The report has one column for each header cell FleetReport gives.
    Report = new QTableWidget(0, int(FleetReport::Header().size()), report);
    Report->setObjectName(QStringLiteral("Report"));
    Report->setAccessibleName(QStringLiteral("Отчёт о записи"));
    Report->setHorizontalHeaderLabels(FleetReport::Header());
    Report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Report->setSelectionBehavior(QAbstractItemView::SelectRows);
    Report->verticalHeader()->setVisible(false);
    Report->horizontalHeader()->setStretchLastSection(true);
    auto *rb = new QHBoxLayout;
    btnSaveCsv = new QPushButton(QStringLiteral("Сохранить отчёт как…"), report);
    btnSaveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), report);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    rb->addWidget(btnSaveCsv);
    rb->addStretch(1);
    rb->addWidget(btnClose);
    rl->addWidget(lbReport);
    rl->addWidget(Report, 1);
    rl->addLayout(rb);
    stack_->addWidget(report);

    // ChooseFile, when set, replaces every file and folder dialog. A numbers list falls through to
    // the last dialog, and the report dialog opens at the last saved report path.
    const auto choose = [this](TChoice what) -> QString {
        if (ChooseFile)
            return ChooseFile(what);
        switch (what) {
        case TChoice::Report:
            return QFileDialog::getSaveFileName(this, QStringLiteral("Отчёт"), csvPath_,
                                                FilterOf(what));
        case TChoice::Settings:
            return QFileDialog::getOpenFileName(this, QStringLiteral("Файл настроек"), ProgramDir(),
                                                FilterOf(what));
        case TChoice::Folder:
            return QFileDialog::getExistingDirectory(
                this, QStringLiteral("Папка для файлов настроек"), folder_);
        case TChoice::Numbers:
            break;
        }
        return QFileDialog::getOpenFileName(this, QStringLiteral("Список номеров"), ProgramDir(),
                                            FilterOf(what));
    };
    connect(btnSettings, &QPushButton::clicked, this, [this, choose] {
        const QString path = choose(TChoice::Settings);
        if (!path.isEmpty())
            SetSettingsFile(path);
    });
    connect(btnFolder, &QPushButton::clicked, this, [this, choose] {
        const QString path = choose(TChoice::Folder);
        if (!path.isEmpty())
            SetFolder(path);
    });
    connect(btnAddPort, &QPushButton::clicked, this, [this] { AddPort(ComPorts->currentText()); });
    connect(btnNumbersFile, &QPushButton::clicked, this, [this, choose] {
        const QString path = choose(TChoice::Numbers);
        if (!path.isEmpty())
            LoadNumbersFile(path);
    });
    connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (run_) {
            run_->Cancel();
            // Cancelling takes effect only when the current step ends, so the button is disabled
            // to show it has been taken. The run ends later through Finished.
            btnCancel->setEnabled(false);
            lbStep->setText(
                QStringLiteral("Отмена: текущий шаг заканчивается, связь разрывается…"));
        }
    });
    connect(btnSaveCsv, &QPushButton::clicked, this, [this, choose] {
        const QString path = choose(TChoice::Report);
        if (!path.isEmpty())
            SaveCsv(path);
    });
    connect(btnClose, &QPushButton::clicked, this, &TdlgFleet::reject);

    // Calls the run's Drain every 50 ms while a run exists, from Start until Finished.
    drain_ = new QTimer(this);
    drain_->setInterval(50);
    connect(drain_, &QTimer::timeout, this, [this] {
        if (run_)
            run_->Drain();
    });
    resize(720, 520);
}

QString TdlgFleet::FilterOf(TChoice what)
{
    // Apart, so a numbers list is not picked as the settings by mistake.
    switch (what) {
    case TChoice::Settings:
        return QStringLiteral("Файл настроек (*.ini);;Все файлы (*)");
    case TChoice::Numbers:
        return QStringLiteral("Список номеров (*.txt *.csv);;Все файлы (*)");
    case TChoice::Report:
    case TChoice::Folder:
        break;
    }
    // Reports and folders both get the CSV filter.
    return QStringLiteral("Отчёт (*.csv)");
}

TdlgFleet::~TdlgFleet()
{
    // The run is destroyed first, while the dialog's widgets and the rest of its state still
    // exist.
    run_.reset();
}

void TdlgFleet::Error(const QString &text)
{
    // ShowError, when set, replaces the message box.
    if (ShowError)
        ShowError(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

void TdlgFleet::SetSettingsFile(const QString &path)
{
    settingsFile_ = path;
    lbSettings->setText(QDir::toNativeSeparators(path));
    btnSettings->setAccessibleName(QStringLiteral("Файл настроек: ") + lbSettings->text());
}

void TdlgFleet::SetFolder(const QString &path)
{
    folder_ = path;
    lbFolder->setText(QDir::toNativeSeparators(path));
    btnFolder->setAccessibleName(QStringLiteral("Папка для файлов настроек: ") + lbFolder->text());
}

void TdlgFleet::SetJob(int job)
{
    // Jobs are numbered from 1, and the combo index is the job minus one. Out-of-range jobs are
    // clamped: 0 selects job 1 and 7 selects job 3.
    cbJob->setCurrentIndex(qBound(1, job, 3) - 1);
}

void TdlgFleet::AddPort(const QString &port)
{
    // A text without a port name is ignored. A port already listed under the same name is ticked
    // instead of being added twice.
    const QString name = PortNameOf(port);
    if (name.isEmpty())
        return;
    for (int i = 0; i < lstPorts->count(); ++i)
        if (PortNameOf(lstPorts->item(i)->text()) == name) {
            lstPorts->item(i)->setCheckState(Qt::Checked);
            return;
        }
    auto *item = new QListWidgetItem(port.trimmed(), lstPorts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
}

// Ticked ports come first. When none is ticked, the port typed in the combo is used. Duplicate
// names are removed.
QStringList TdlgFleet::Ports() const
{
    QStringList ports;
    for (int i = 0; i < lstPorts->count(); ++i)
        if (lstPorts->item(i)->checkState() == Qt::Checked)
            ports << PortNameOf(lstPorts->item(i)->text());
    if (ports.isEmpty() && !PortNameOf(ComPorts->currentText()).isEmpty())
        ports << PortNameOf(ComPorts->currentText());
    ports.removeDuplicates();
    return ports;
}

bool TdlgFleet::LoadNumbersFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Error(QStringLiteral("Файл %1 не читается").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    // Whole or not at all: a list cut short would drop numbers, or dial a cut one.
    const QByteArray bytes = f.read(kMaxNumbersFileBytes + 1);
    if (bytes.size() > kMaxNumbersFileBytes) {
        Error(QStringLiteral("Файл %1 больше %2 МБ: это не список номеров, он не загружен")
                  .arg(QDir::toNativeSeparators(path))
                  .arg(kMaxNumbersFileBytes >> 20));
        return false;
    }
    if (f.error() != QFileDevice::NoError) {
        Error(QStringLiteral("Файл %1 не прочитан: %2")
                  .arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    const TFleetList list = ParseFleetFile(bytes);
    if (!list.Ok()) {
        Error(QStringLiteral("Список номеров в файле %1 не принят:\n%2")
                  .arg(QDir::toNativeSeparators(path), list.errors.join(QLatin1Char('\n'))));
        return false;
    }
    // On success the list replaces whatever was typed. Start parses the text box again, so later
    // edits still count.
    meNumbers->setPlainText(list.numbers.join(QLatin1Char('\n')));
    return true;
}

bool TdlgFleet::Running() const
{
    // Until the results are taken: the thread ends before its finished
    // signal reaches this window.
    return run_ != nullptr;
}

bool TdlgFleet::Start()
{
    if (run_)
        return false;
    // The job is the combo index plus one, so index 0 is WriteSettings.
    const auto job = TFleetJob(cbJob->currentIndex() + 1);
    if (job == TFleetJob::WriteSettings && settingsFile_.isEmpty()) {
        Error(QStringLiteral("Выберите файл настроек."));
        return false;
    }
    // Read and firmware jobs need the folder to exist, so it is created here first.
    if (job != TFleetJob::WriteSettings && !QDir().mkpath(folder_)) {
        Error(QStringLiteral("Папка %1 не создаётся: выберите другую.")
                  .arg(QDir::toNativeSeparators(folder_)));
        return false;
    }
    const TFleetList list = ParseFleetList(meNumbers->toPlainText());
    if (!list.Ok()) {
        Error(QStringLiteral("Список номеров не принят:\n") + list.errors.join(QLatin1Char('\n')));
        return false;
    }
    const QStringList ports = Ports();
    if (ports.isEmpty()) {
        Error(QStringLiteral("Укажите Com-порт."));
        return false;
    }
    TFleetRun::TSetup setup;
    setup.job = job;
    setup.settingsFile = settingsFile_;
    setup.folder = folder_;
    setup.numbers = list.numbers;
    setup.ports = ports;
    setup.waitRegistration = cbRegWait->isChecked();
    setup.tries = sbTries->value();
    setup.image1 = Image1;
    setup.image2 = Image2;
    setup.reprogramWaitMs = ReprogramWaitMs;
    auto run = std::make_unique<TFleetRun>(setup, pages_, memo_, windowOut_);
    QString error;
    // A run that fails to prepare is dropped before any number is dialled.
    if (!run->Prepare(&error)) {
        Error(error + QStringLiteral("\nНи один номер не набран."));
        return false;
    }
    if (!list.probableDuplicates.isEmpty()) {
        // One tracker done twice costs a call; the user decides, the list stays as typed.
        const QString question =
            QStringLiteral("Эти номера различаются только кодом страны (8, 7 или +7) и, "
                           "вероятно, принадлежат одному устройству:\n%1\n\n"
                           "Оставить оба номера и начать запись?")
                .arg(list.probableDuplicates.join(QLatin1Char('\n')));
        // Ask, when set, replaces the message box, and the question's default is No, so only an
        // explicit Yes starts the run.
        const bool keep = Ask ? Ask(question)
                              : QMessageBox::question(this, windowTitle(), question,
                                                      QMessageBox::Yes | QMessageBox::No,
                                                      QMessageBox::No) == QMessageBox::Yes;
        if (!keep)
            return false;
    }
    // Only now does the dialog count as running. Finished is queued, so it is handled after the
    // run's own signal handling has returned.
    run_ = std::move(run);
    connect(run_.get(), &TFleetRun::Progress, this, &TdlgFleet::UpdateProgress);
    connect(run_.get(), &TFleetRun::Finished, this, &TdlgFleet::Finished, Qt::QueuedConnection);
    pbDone->setRange(0, list.numbers.size());
    pbDone->setValue(0);
    tblLines->setRowCount(int(ports.size()));
    // One row per port. Columns 0 to 2 get items that UpdateProgress fills later, and column 3
    // holds a progress bar from 0 to 100.
    for (int i = 0; i < ports.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            tblLines->setItem(i, c, new QTableWidgetItem(c == 0 ? ports[i] : QString()));
        auto *bar = new QProgressBar(tblLines);
        bar->setRange(0, 100);
        bar->setAccessibleName(QStringLiteral("Ход на порту ") + ports[i]);
        tblLines->setCellWidget(i, 3, bar);
    }
    tblLines->resizeColumnToContents(0);
    stack_->setCurrentIndex(1);
    drain_->start();
    run_->Start();
    // Fills the progress page at once, before the run's first Progress signal.
    UpdateProgress();
    return true;
}

void TdlgFleet::UpdateProgress()
{
    if (!run_)
        return;
    const QString number = run_->Number();
    const QString step = run_->Step();
    const QString count = QStringLiteral("%1 из %2").arg(run_->Done()).arg(run_->Planned());
    lbNumber->setText(number);
    lbStep->setText(step);
    lbCount->setText(count);
    lbNumber->setAccessibleName(QStringLiteral("Номер ") + number);
    lbStep->setAccessibleName(QStringLiteral("Шаг ") + step);
    lbCount->setAccessibleName(QStringLiteral("Обработано ") + count);
    pbDone->setValue(run_->Done());
    const QList<TFleetRun::TLineState> lines = run_->Lines();
    // Lines beyond the rows created by Start are ignored. An ended line shows as free instead of
    // its last step.
    for (int i = 0; i < lines.size() && i < tblLines->rowCount(); ++i) {
        const TFleetRun::TLineState &l = lines[i];
        const QString step = l.ended ? QStringLiteral("линия свободна") : l.step;
        tblLines->item(i, 1)->setText(l.number);
        tblLines->item(i, 2)->setText(step);
        tblLines->item(i, 2)->setToolTip(step);
        if (auto *bar = qobject_cast<QProgressBar *>(tblLines->cellWidget(i, 3)))
            bar->setValue(l.progress);
    }
    // A negative estimate means not yet known.
    const int left = run_->SecondsLeft();
    const QString leftText =
        left < 0 ? QStringLiteral("оценивается…")
                 : QStringLiteral("примерно ") + FleetReport::Duration(qint64(left) * 1000);
    lbLeft->setText(leftText);
    lbLeft->setAccessibleName(QStringLiteral("Осталось ") + leftText);
}

void TdlgFleet::Finished()
{
    if (!run_)
        return;
    // The timer stops before one last Drain, so nothing still waiting is lost when the results are
    // taken.
    drain_->stop();
    run_->Drain();
    results_ = run_->Results();
    const int planned = run_->Planned();
    Report->setRowCount(results_.size());
    for (int i = 0; i < results_.size(); ++i) {
        const QStringList cells = FleetReport::Row(results_[i]);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            switch (results_[i].outcome) {
            case TFleetResult::Failed:
            case TFleetResult::NotReached:
                item->setForeground(QColor(Qt::red));
                break;
            case TFleetResult::Differences:
            case TFleetResult::Skipped:
                item->setForeground(QColor(160, 90, 0));
                break;
            default:
                break;
            }
            Report->setItem(i, c, item);
        }
    }
    Report->resizeColumnsToContents();
    // A long result (a file's path) keeps the columns after it in sight; its
    // tool tip has it whole.
    Report->setColumnWidth(2, qMin(Report->columnWidth(2), 420));
    QString text = FleetReport::Summary(results_, planned, cbJob->currentIndex() + 1);
    // The report is kept beside the settings file, or with the files the run
    // saved, named by the time of the run.
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QFileInfo settings(settingsFile_);
    // For the write job the report goes beside the settings file, named as its base name plus the
    // run's time; for example, fleet.ini gives fleet-отчёт-<time>.csv. The other jobs save it in
    // the chosen folder.
    const QString path =
        cbJob->currentIndex() == 0
            ? settings.absoluteDir().filePath(settings.completeBaseName() +
                                              QStringLiteral("-отчёт-") + when +
                                              QStringLiteral(".csv"))
            : QDir(folder_).filePath(QStringLiteral("отчёт-") + when + QStringLiteral(".csv"));
    if (SaveCsv(path))
        text += QStringLiteral("\nОтчёт сохранён: ") + QDir::toNativeSeparators(path);
    lbReport->setText(text);
    lbReport->setAccessibleName(text);
    stack_->setCurrentIndex(2);
    // Resetting run_ ends the running state, so Close works again and a new Start is allowed.
    run_.reset();
}

bool TdlgFleet::SaveCsv(const QString &path)
{
    QString error;
    // On success the path is remembered as the starting point of the next save dialog. A failure
    // reports the path and the error.
    if (WriteFileAtomically(path, FleetReport::Csv(results_), &error)) {
        csvPath_ = path;
        return true;
    }
    Error(QStringLiteral("Отчёт не сохранён в %1:\n%2").arg(QDir::toNativeSeparators(path), error));
    return false;
}

void TdlgFleet::reject()
{
    // Closing waits for the call to go down, never leaves it up.
    if (Running()) {
        // The dialog stays open. When the run ends, Finished shows the report, and a later Close
        // closes the dialog.
        run_->Cancel();
        btnCancel->setEnabled(false);
        return;
    }
    QDialog::reject();
}
