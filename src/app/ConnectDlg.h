#pragma once
#include <QComboBox>
#include <QDialog>

#include <functional>

#include "platform/PortEnum.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TIniFile;
class QTimer;

// Asks for port, phone number and the registration wait before a connect and
// remembers them, with the last ten numbers, in section "Connect".
class TdlgConnect : public QDialog
{
    Q_OBJECT
  public:
    explicit TdlgConnect(QWidget *parent = nullptr);

    void LoadSettings(const TIniFile &ini);
    void SaveSettings(TIniFile &ini) const;
    static void EnumComPorts(QStringList &list);
    void OKBtnClick();

    // The port name used for opening: the port entry up to its first ":".
    QString PortName() const { return PortNameOf(ComPorts->currentText()); }
    // A number the modem can be given: no control characters, a
    // Windows-1251 byte for every character, and no ";" (which makes a
    // voice call of it). An empty number is dialable.
    static bool PhoneIsDialable(const QString &phone);
    // Why the number is not dialable; empty when it is.
    static QString PhoneProblem(const QString &phone);

    // While the dialog is shown the port list follows what is plugged in,
    // read from this source (the system's ports unless a test says otherwise).
    void SetPortSource(std::function<QStringList()> source) { portSource_ = std::move(source); }
    // Brings the list up to date; a port chosen from the list stays chosen
    // while it exists, and typed text is never touched.
    void RefreshPorts();

    QLabel *Label1;
    QComboBox *ComPorts;
    QLabel *Label2;
    QComboBox *cbPhones;
    QCheckBox *cbRegWait;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void FitPortPopup();

    std::function<QStringList()> portSource_ = EnumSerialPorts;
    QTimer *portTimer_;
};
