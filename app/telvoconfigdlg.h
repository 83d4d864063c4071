// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: five pages in a tab control, the bottom row (port box, "Telvo Enable", Load,
// Save, Open, Read, Write, Default) and the status line. It keeps no values of its own: the
// record, the port, the runner, the prompts and the port watcher belong to CTelvoConfigApp and
// are handed in.
#pragma once

#include "app/devicestate.h"
#include "app/rememberedchoices.h"
#include "config/gyroconfig.h"
#include "pages/prompts.h"
#include "runner/exchangerunner.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace telvo {

class CAccCal;
class CAngleComp;
class CGainSet;
class CInstallDir;
class CSerialPort;
class CStatusLine;
class ChangeMark;
class CWingType;
class CWrappingRow;
class IPortWatcher;

// The port Open tries when the start-up scan found none: the first on-board serial port.
#ifdef _WIN32
inline constexpr const char* kFallbackPort = "COM1";
#else
inline constexpr const char* kFallbackPort = "/dev/ttyS0";
#endif

// The port box's entry for the simulated gyro inside the program.
inline constexpr const char* kSimulatedGyroPort = "Simulated gyro";

inline constexpr const char* kOpenFailedText =
    "This serial port is not found or occupied or state change failed !";

// The descriptions of the two file types as the file dialogs list them, and their patterns.
QStringList ConfigFileNameFilters();

class CTelvoConfigDlg : public QDialog {
    Q_OBJECT
public:
    // Start-up happens here: defaults into the record, the pages after them, Read, Write and
    // "Calibration" disabled, then the port scan.
    CTelvoConfigDlg(GyroConfig& config, CSerialPort& port, ExchangeRunner& runner,
                    IPrompts& prompts, IPortWatcher& watcher, QWidget* parent = nullptr);
    ~CTelvoConfigDlg() override;

    // The status line: colour and text; the empty text clears it. The colour shows in its
    // legible shade (StatusColour in app/statusline.h).
    void ShowTip(const QColor& colour, const QString& text);
    // Every page, the wing page's three check boxes and "Telvo Enable" from the record.
    void ShowAllPages();

    // Lists the system's ports that open when probed, sorted by path, and chooses one: the port
    // opened last time when it is there, else the first USB adapter, else the first port.
    void ScanPorts();
    // Opens the chosen port; on failure tells the user why and returns false.
    bool OpenPort();
    // Closes the port if it is open, which stops every timer.
    void ClosePort();
    // Lists a port the scan cannot see and chooses it (--port, --simulate).
    void AddPortAndChoose(const QString& name);
    // Lists the simulated gyro inside the program as the port kSimulatedGyroPort and chooses
    // it; Open then talks to the link instead of a serial port (--simulate on Windows).
    void AddSimulatedGyro(ISerialLink& link);

    const QString& ChosenPort() const { return m_strPort; }
    bool IsOpen() const { return m_bOpen; }

    // What the gyro holds, as far as the window knows (after a completed read or write).
    const DeviceState& Device() const { return m_device; }
    // How many of the 26 settings on the pages differ from what the gyro holds; 0 while that is
    // not known.
    int ChangedCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape, the close button and Alt+F4 all come here: asks first when something is at stake.
    void reject() override;

private:
    CWrappingRow* BuildBottomRow();
    // A window larger than its screen's free area opens at a size that fits, inside that area.
    void FitToScreen();
    void CreatePages();
    void ConnectSignals();

    void OnOpenClicked();
    void OnDefaultClicked();
    void OnLoadClicked();
    void OnSaveClicked();
    void OnPortPicked(int index);
    void OnPortArrived(const QString& name);
    void OnPortRemoved(const QString& name);
    void OnPortFailed(const QString& message);
    void OnStateChanged(ExchangeRunner::State state);
    void OnParameterArrived(int row);
    void OnProgress(int done, int total);
    void OnRoundQueued(ExchangeKind kind);
    // The status line's word for an exchange that started or completed.
    void OnExchangeStarted(ExchangeKind kind);
    void OnExchangeFinished(ExchangeKind kind, bool completed);
    void ShowExchangeTip(const QColor& colour, const char* text);
    void OnReadClicked();
    void OnWriteClicked();
    void ShowAbout();

    // What may throw away settings the gyro does not have, or cut a write short.
    enum class Action { CloseWindow, ClosePort, Read, Load, Default };
    // True when the action may go on now. Otherwise the user cancelled, or chose to write first
    // and the action follows the write once it completes.
    bool MayGoOn(Action action);
    IPrompts::Question QuestionBefore(Action action, bool cutsWrite) const;
    void PerformAfterWrite(Action action);
    // Settings on the pages the gyro does not have: those that differ from its known values,
    // and, where its values are not known, those that differ from what the window started with.
    bool HasUnwrittenChanges() const;
    // Backs up what the gyro holds, then starts the write; false when the user chose not to
    // write without a backup.
    bool StartWrite();
    bool BackUpBeforeWrite();

    // Which widgets show each row of the parameter table, its label as the page reads, and its
    // mark.
    struct RowView {
        QString label;
        QList<QWidget*> controls;
        ChangeMark* mark = nullptr;
        int tab = -1; // the page's tab, or -1 ("Telvo Enable" lies below the pages)
    };
    // The tab that shows a page (each page sits in a scroll area of its tab).
    int TabOf(QWidget* page) const;
    void BuildRowViews();
    // The marks, the controls' descriptions and, between exchanges, the count on the status line.
    void RefreshChanges();
    QString WaitingText(ExchangeKind kind) const;

    // Caption "Open", port box enabled, Read/Write/"Calibration" disabled, port closed and every
    // timer stopped, status line cleared.
    void Disconnect();
    void UpdateConnectionControls();
    int FindPort(const QString& path) const; // the entry for a path, or -1
    QString PortAt(int index) const;         // the path of an entry
    int InsertPortSorted(const QString& path);
    void ChoosePreferredPort();
    // A name typed into the port box, when it is not the chosen entry's text, becomes the port
    // that Open connects to: the entry it names, or else the path as typed.
    void TakeTypedPort();

    GyroConfig& m_config;
    CSerialPort& m_port;
    ExchangeRunner& m_runner;
    IPrompts& m_prompts;
    IPortWatcher& m_watcher;
    RememberedChoices m_remembered;

    bool m_bOpen = false;
    ISerialLink* m_simulatedGyro = nullptr; // AddSimulatedGyro's link, if any
    bool m_simulatedGyroOpen = false;
    QString m_strPort;
    bool m_fittedToScreen = false;

    QTabWidget* m_tabs = nullptr;
    CWingType* m_wingTypePage = nullptr;
    CInstallDir* m_mountingPage = nullptr;
    CGainSet* m_gainPage = nullptr;
    CAngleComp* m_offsetAnglePage = nullptr;
    CAccCal* m_calibrationPage = nullptr;

    QLabel* m_portLabel = nullptr;
    QComboBox* m_portBox = nullptr;
    QCheckBox* m_enableCheck = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_readButton = nullptr;
    QPushButton* m_writeButton = nullptr;
    QPushButton* m_defaultButton = nullptr;
    CStatusLine* m_statusLine = nullptr;
    QProgressBar* m_progress = nullptr;

    std::vector<RowView> m_rows; // in the order of kParameterTable
    QStringList m_tabTexts;      // the tabs' own texts, without the mark
    DeviceState m_device;
    GyroConfig m_startValues; // what the pages showed at start-up
    // The write flags as last seen, to learn each value as its echo confirms it.
    std::array<bool, kParameterCount> m_flagsSeen{};
    std::optional<Action> m_afterWrite;
    // The exchange running, kept until a failing port has been reported.
    ExchangeKind m_exchange = ExchangeKind::None;
    QString m_exchangeTip; // the running exchange's own status text
    int m_doneAtLastRound = -1;
    int m_roundsWithoutProgress = 0;
    bool m_tipIsCount = false;
    bool m_tipIsWaiting = false;
};

} // namespace telvo
