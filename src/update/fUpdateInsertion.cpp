/*
 * Lets the service mode pick a HEX file and shows it in sgHex: column 0 holds each row's key and
 * columns 1 to 16 hold the byte texts. A click on RzBitBtn1 runs openHex (a test hook or a file
 * dialog), remembers the folder and hands the file to ReadHexFile. ReadHexFile fills the grid from
 * ReadHexText and records whether the read was complete and why not. RowKey, RowsData and DataRows
 * then read the data back from the grid itself with 1-based row numbers, so the grid's contents
 * are what they return.
 */
#include "fUpdateInsertion.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/LastFolder.h"

TformUpdateInsertion::TformUpdateInsertion(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formUpdateInsertion"));
    setWindowTitle(QStringLiteral("Обновление версии прошивки"));

    auto *group = new QGroupBox(QStringLiteral("Выберите файл с прошивкой"), this);
    auto *Label1 = new QLabel(QStringLiteral("Путь к файлу:"), group);
    Label1->setObjectName(QStringLiteral("Label1"));
    etPath = new QLineEdit(group);
    etPath->setObjectName(QStringLiteral("etPath"));
    Label1->setBuddy(etPath);
    RzBitBtn1 = new QPushButton(group);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    RzBitBtn1->setToolTip(QStringLiteral("Открыть"));
    RzBitBtn1->setAccessibleName(QStringLiteral("Открыть"));
    RzBitBtn1->setAutoDefault(false);
    auto *path = new QHBoxLayout;
    path->addWidget(Label1);
    path->addWidget(etPath, 1);
    path->addWidget(RzBitBtn1);

    // A key column plus 16 byte columns; 8 rows is also the minimum ReadHexFile keeps.
    sgHex = new QTableWidget(8, 17, group);
    sgHex->setObjectName(QStringLiteral("sgHex"));
    sgHex->setAccessibleName(QStringLiteral("Содержимое файла прошивки"));
    sgHex->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgHex->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgHex->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgHex->verticalHeader()->hide();
    sgHex->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sgHex->setFont(QFont(QStringLiteral("monospace")));

    lbProblem = new QLabel(group);
    lbProblem->setObjectName(QStringLiteral("lbProblem"));
    lbProblem->setWordWrap(true);
    lbProblem->setStyleSheet(QStringLiteral("color: red"));
    lbProblem->hide();

    auto *g = new QVBoxLayout(group);
    g->addLayout(path);
    g->addWidget(sgHex, 1);
    g->addWidget(lbProblem);

    auto *box = new QDialogButtonBox(this);
    btnOk = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(RzBitBtn1, &QPushButton::clicked, this, [this] { RzBitBtn1Click(); });

    auto *v = new QVBoxLayout(this);
    v->addWidget(group, 1);
    v->addWidget(box);
    resize(640, 360);
    FormCreate();
}

void TformUpdateInsertion::FormCreate()
{
    // The heading row names the byte columns; column 0 is the row key.
    QStringList heading{QString()};
    // Two upper-case hex digits per column, so column 10 is headed "0A".
    for (int i = 0; i < 16; ++i)
        heading << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    sgHex->setHorizontalHeaderLabels(heading);
}

QString TformUpdateInsertion::StartFolder()
{
    return LastFolder(folderkind::Firmware, QDir::rootPath());
}

QString TformUpdateInsertion::openHex()
{
    // Tests set the hook to return a path without showing a dialog.
    if (OpenHexHook)
        return OpenHexHook();
    QFileDialog dlg(this, QStringLiteral("Открыть"), StartFolder(),
                    QStringLiteral("HEX FILES (*.hex)"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.selectFile(QStringLiteral("*.hex"));
    // A cancel or an empty selection returns an empty string, which RzBitBtn1Click ignores.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

void TformUpdateInsertion::RzBitBtn1Click()
{
    const QString file = openHex();
    if (file.isEmpty())
        return;
    // The folder is remembered before the file is read, so the next dialog starts there even when
    // the read fails.
    RememberFolder(folderkind::Firmware, file);
    QCoreApplication::processEvents();
    etPath->setText(QFileInfo(file).absoluteFilePath());
    ReadHexFile(etPath->text());
}

void TformUpdateInsertion::ReadHexFile(const QString &fileName)
{
    sgHex->clearContents();
    // clearContents keeps the row count, so it is reset to the 8-row minimum; a longer file then
    // grows the grid to its row count.
    sgHex->setRowCount(8);
    const THexRead read = ReadHexText(fileName);
    if (read.rows.size() > sgHex->rowCount())
        sgHex->setRowCount(int(read.rows.size()));
    for (int r = 0; r < read.rows.size(); ++r) {
        const THexRow &row = read.rows[r];
        // Rows without bytes still show their key, as the reader wrote it.
        sgHex->setItem(r, 0, new QTableWidgetItem(row.key));
        // A row with fewer than 16 bytes leaves its later cells empty; RowsData reads them as FF.
        for (int c = 0; c < row.bytes.size(); ++c)
            sgHex->setItem(r, c + 1, new QTableWidgetItem(row.bytes[c]));
    }
    complete_ = read.complete;
    problem_ = HexReadProblem(read);
    lbProblem->setText(problem_);
    lbProblem->setAccessibleName(problem_);
    // The problem text is set in every case, but it is only shown when the read was incomplete.
    lbProblem->setVisible(!complete_);
}

int TformUpdateInsertion::DataRows() const
{
    // This counts grid rows, padding rows included: a 3-row file still gives 8.
    return sgHex->rowCount();
}

QString TformUpdateInsertion::RowKey(int line) const
{
    // Rows are 1-based; a line outside 1 to rowCount yields an empty key.
    const QTableWidgetItem *item =
        line >= 1 && line <= sgHex->rowCount() ? sgHex->item(line - 1, 0) : nullptr;
    return item ? item->text() : QString();
}

QString TformUpdateInsertion::RowsData(int line) const
{
    QString data;
    for (int r = line; r < line + 8; ++r) {
        if (r > sgHex->rowCount()) {
            data += QString(32, QLatin1Char('F'));
            continue;
        }
        // A cell the file left empty is erased flash: every row is 16 bytes,
        // or the rows behind it would shift.
        for (int c = 1; c <= 16; ++c) {
            const QTableWidgetItem *item = sgHex->item(r - 1, c);
            // Any cell whose text is not exactly two characters is sent as FF, keeping each row at
            // 32 digits.
            data += item && item->text().size() == 2 ? item->text() : QStringLiteral("FF");
        }
    }
    return data;
}
