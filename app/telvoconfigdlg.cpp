#include "app/telvoconfigdlg.h"

#include <algorithm>

#include "app/aboutdlg.h"
#include "app/appicon.h"
#include "app/portwatcher.h"
#include "app/rememberedchoices.h"
#include "app/statusline.h"
#include "app/wrappingrow.h"
#include "calibration/acccal.h"
#include "files/configcsv.h"
#include "link/portdiagnosis.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pages/installdir.h"
#include "pages/pagestyle.h"
#include "pages/prompts.h"
#include "pages/wheelguard.h"
#include "pages/wingtype.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace telvo {

namespace {

// Caption of the boxes that report a failed file or port operation (stop icon).
const QString kErrorCaption = QStringLiteral("Telvo Config Software");
const QString kTipCaption = QStringLiteral("Tip");
const QString kTipPleaseWrite = QStringLiteral("Tip: Please click the write button");

QPushButton* MakeButton(const QString& text, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    // As narrow as the caption allows: the style's minimum push-button width would make the
    // bottom row, and so the window at its natural size, wider than a small laptop screen.
    button->setFixedWidth(std::max(52, button->fontMetrics().horizontalAdvance(text) + 20));
    return button;
}

// Text order as a sorted drop-down list keeps it: letter case only breaks ties.
bool SortsBefore(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The port box keeps each port's path beside the text it shows.
constexpr int kPortPathRole = Qt::UserRole;
// Longer paths (a stable /dev/serial/by-id/... name) lose their middle in the box, where the
// characters that tell two adapters apart are seldom found; the tooltip has the whole path.
constexpr int kLongestShownPath = 44;

QString ShortenedPath(const QString& path) {
    if (path.size() <= kLongestShownPath) {
        return path;
    }
    const int head = kLongestShownPath / 2 - 1;
    const int tail = kLongestShownPath - head - 1;
    return path.left(head) + QChar(0x2026) + path.right(tail);
}

// "FTDI FT232R USB UART (ttyUSB0)": the adapter's name as the system knows it, with the port's
// own name; a port with no adapter behind it (a pseudo-terminal) shows its path.
QString PortDisplayText(const QString& path) {
    const QString adapter = QString::fromStdString(DescribeSerialPort(LocalPath(path)));
    if (adapter.isEmpty()) {
        return ShortenedPath(path);
    }
    return adapter + QStringLiteral(" (") + ShortenedPath(QFileInfo(path).fileName()) +
           QLatin1Char(')');
}

// USB serial adapters are what the gyro comes with; on-board ports rarely have it.
bool IsUsbAdapter(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")) ||
           path.startsWith(QLatin1String("/dev/serial/by-id/usb-"));
}

// Room left around the window for its frame and title bar, which are not known before the
// window system has shown it.
constexpr QSize kFrameAllowance(16, 40);

// Holds a page in the tab control. Where the window is smaller than the page, the page scrolls;
// where it is not, the page shows whole, as it always has.
class PageScrollArea : public QScrollArea {
public:
    explicit PageScrollArea(QWidget* page) {
        setObjectName(page->objectName() + QStringLiteral("Scroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(page);
        ApplyPageBackground(this);
        viewport()->setBackgroundRole(QPalette::Window);
    }
    // The page's own size, which the scroll area would otherwise cap at a few dozen lines.
    QSize sizeHint() const override { return widget()->sizeHint(); }
};

} // namespace

QStringList ConfigFileNameFilters() {
    // The second description ends in a blank in the file type list; the toolkit reads a filter
    // as "description (patterns)" only when it ends in ")", so the invisible blank is left off.
    return {QStringLiteral("Config文件(*.csv)"), QStringLiteral("所有文件(*.*)")};
}

CTelvoConfigDlg::CTelvoConfigDlg(GyroConfig& config, CSerialPort& port, ExchangeRunner& runner,
                                 IPrompts& prompts, IPortWatcher& watcher, QWidget* parent)
    : QDialog(parent), m_config(config), m_port(port), m_runner(runner), m_prompts(prompts),
      m_watcher(watcher) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Telvo Config Software V1.6"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    ApplyPageBackground(this);

    // The pages are made after this, so each first shows the defaults.
    ApplyDefaults(m_config);

    // Linux has no window system menu to extend: About lives in the context menu and on F1.
    auto* about = new QAction(QStringLiteral("About Telvo Config Software(&A)..."), this);
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    connect(about, &QAction::triggered, this, &CTelvoConfigDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(QStringLiteral("Pages"));
    CreatePages();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(BuildBottomRow());
    // The window opens at the size its contents ask for, and may be made smaller: the pages
    // scroll and the bottom row takes more lines.

    m_enableCheck->setChecked(m_config.flagTelvoEN != 0);

    // Return never presses a button: no button is a default one, and the filter below drops it.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    qApp->installEventFilter(this);

    ConnectSignals();
    m_readButton->setEnabled(false);
    m_writeButton->setEnabled(false);
    m_calibrationPage->calibrationButton()->setEnabled(false);
    ScanPorts();
}

CTelvoConfigDlg::~CTelvoConfigDlg() = default;

void CTelvoConfigDlg::CreatePages() {
    m_wingTypePage = new CWingType(m_config, m_prompts, m_tabs);
    m_mountingPage = new CInstallDir(m_config, m_prompts, m_tabs);
    m_gainPage = new CGainSet(m_config, m_prompts, m_tabs);
    m_offsetAnglePage = new CAngleComp(m_config, m_prompts, m_tabs);
    m_calibrationPage = new CAccCal(m_tabs);
    m_tabs->addTab(new PageScrollArea(m_wingTypePage), QStringLiteral(" Wing Type "));
    m_tabs->addTab(new PageScrollArea(m_mountingPage), QStringLiteral(" Mounting Type "));
    m_tabs->addTab(new PageScrollArea(m_gainPage), QStringLiteral(" Gain Setting "));
    m_tabs->addTab(new PageScrollArea(m_offsetAnglePage), QStringLiteral(" Offset Angle Setting "));
    m_tabs->addTab(new PageScrollArea(m_calibrationPage),
                   QStringLiteral(" Accelerometer Calibration "));
    m_tabs->setCurrentIndex(0);
}

CWrappingRow* CTelvoConfigDlg::BuildBottomRow() {
    m_statusLine = new CStatusLine(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    QFont tipFont = m_statusLine->font();
    tipFont.setPixelSize(18);
    tipFont.setWeight(QFont::Normal);
    m_statusLine->setFont(tipFont);
    m_statusLine->setMinimumWidth(m_statusLine->fontMetrics().horizontalAdvance(
                                      QStringLiteral("Tip: Complete write configuration")) +
                                  8);

    // The exchanges never time out: the bar shows whether values are still arriving.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    m_progress->setRange(0, int(kParameterCount));
    m_progress->setFormat(QStringLiteral("%v/%m"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    QSizePolicy keepPlace = m_progress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepPlace);
    m_progress->hide();

    m_portLabel = new QLabel(QStringLiteral("Serial\uFF1A"), this);
    m_portLabel->setObjectName(QStringLiteral("portLabel"));
    m_portLabel->setAccessibleName(m_portLabel->text());
    m_portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_portBox = new QComboBox(this);
    m_portBox->setObjectName(QStringLiteral("portBox"));
    m_portBox->setAccessibleName(QStringLiteral("Serial"));
    m_portBox->setEditable(true);
    m_portBox->setInsertPolicy(QComboBox::NoInsert);
    m_portBox->setMinimumContentsLength(11);
    m_portBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portBox->setMaxVisibleItems(10);
    m_portBox->view()->setTextElideMode(Qt::ElideMiddle);
    m_portLabel->setBuddy(m_portBox);
    TakeWheelOnlyWithFocus(m_portBox); // the wheel over it never chooses another port

    m_enableCheck = new QCheckBox(QStringLiteral("Telvo Enable"), this);
    m_enableCheck->setObjectName(QStringLiteral("enableCheck"));
    m_enableCheck->setAccessibleName(m_enableCheck->text());
    m_enableCheck->setToolTip(
        SettingTip(QStringLiteral("Telvo Enable: the gyro's function on or off; factory default "
                                  "on")));

    m_loadButton = MakeButton(QStringLiteral("Load"), "loadButton", this);
    m_saveButton = MakeButton(QStringLiteral("Save"), "saveButton", this);
    m_openButton = MakeButton(QStringLiteral("Open"), "openButton", this);
    m_readButton = MakeButton(QStringLiteral("Read"), "readButton", this);
    m_writeButton = MakeButton(QStringLiteral("Write"), "writeButton", this);
    m_defaultButton = MakeButton(QStringLiteral("Default"), "defaultButton", this);

    // The bar lies under the status text, so the row stays as narrow as the window.
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(2);
    statusColumn->addWidget(m_statusLine);
    statusColumn->addWidget(m_progress);
    auto* portGroup = new QHBoxLayout;
    portGroup->setSpacing(6);
    portGroup->addWidget(m_portLabel);
    portGroup->addWidget(m_portBox);
    portGroup->addSpacing(6);
    portGroup->addWidget(m_enableCheck);
    auto* buttonGroup = new QHBoxLayout;
    buttonGroup->setSpacing(6);
    for (QPushButton* button :
         {m_loadButton, m_saveButton, m_openButton, m_readButton, m_writeButton, m_defaultButton}) {
        buttonGroup->addWidget(button);
    }
    auto* row = new CWrappingRow(statusColumn, {portGroup, buttonGroup}, this);
    row->setObjectName(QStringLiteral("bottomRow"));
    return row;
}

void CTelvoConfigDlg::ConnectSignals() {
    connect(m_openButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnOpenClicked);
    connect(m_readButton, &QPushButton::clicked, &m_runner, &ExchangeRunner::Read);
    connect(m_writeButton, &QPushButton::clicked, &m_runner, &ExchangeRunner::Write);
    connect(m_defaultButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnDefaultClicked);
    connect(m_loadButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnLoadClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnSaveClicked);
    // clicked, not toggled: only the user's click stores the flag.
    connect(m_enableCheck, &QCheckBox::clicked, this,
            [this](bool checked) { m_config.flagTelvoEN = checked ? 1 : 0; });
    // activated: a pick from the list chooses a port; typed text is taken by Open.
    connect(m_portBox, &QComboBox::activated, this, &CTelvoConfigDlg::OnPortPicked);
    connect(m_calibrationPage, &CAccCal::calibrationRequested, &m_runner,
            &ExchangeRunner::Calibrate);

    connect(&m_watcher, &IPortWatcher::arrived, this, &CTelvoConfigDlg::OnPortArrived);
    connect(&m_watcher, &IPortWatcher::removed, this, &CTelvoConfigDlg::OnPortRemoved);

    connect(&m_runner, &ExchangeRunner::tipChanged, this, [this](Rgb colour, const QString& text) {
        ShowTip(QColor(colour.r, colour.g, colour.b), text);
    });
    connect(&m_runner, &ExchangeRunner::parameterArrived, this,
            &CTelvoConfigDlg::OnParameterArrived);
    connect(&m_runner, &ExchangeRunner::stateChanged, this, &CTelvoConfigDlg::OnStateChanged);
    connect(&m_runner, &ExchangeRunner::progress, this, [this](int done, int total) {
        m_progress->setMaximum(total);
        m_progress->setValue(done);
    });
    connect(&m_runner, &ExchangeRunner::portFailed, this, &CTelvoConfigDlg::OnPortFailed);
}

bool CTelvoConfigDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget != nullptr &&
            widget->window() == this) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CTelvoConfigDlg::ShowTip(const QColor& colour, const QString& text) {
    m_statusLine->Show(colour, text);
}

void CTelvoConfigDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !m_fittedToScreen) {
        m_fittedToScreen = true;
        FitToScreen();
    }
}

void CTelvoConfigDlg::FitToScreen() {
    const QScreen* shownOn = screen();
    if (shownOn == nullptr) {
        return;
    }
    const QRect room = shownOn->availableGeometry();
    const auto fitting = [this, &room] {
        return sizeHint()
            .expandedTo(minimumSizeHint())
            .boundedTo(room.size() - kFrameAllowance)
            .expandedTo(minimumSize());
    };
    // Set even when the window fits: shown without a size of its own it would open at two thirds
    // of the screen. Twice, because the width decides how many lines the bottom row takes.
    resize(fitting());
    layout()->activate();
    resize(fitting());
    if (sizeHint() != size()) {
        move(room.topLeft()); // it fills the free area: the title bar must not be off-screen
    }
}

void CTelvoConfigDlg::ShowAllPages() {
    m_wingTypePage->ShowWingType(m_config);
    m_mountingPage->ShowInstallDir(m_config);
    m_gainPage->ShowGains(m_config);
    m_offsetAnglePage->ShowOffsets(m_config);
    m_wingTypePage->ShowAux1(m_config);
    m_wingTypePage->ShowAux2(m_config);
    m_wingTypePage->ShowConvenientMode(m_config);
    m_enableCheck->setChecked(m_config.flagTelvoEN != 0);
}

void CTelvoConfigDlg::OnParameterArrived(int row) {
    if (row < 0 || row >= int(kParameterTable.size())) {
        return;
    }
    switch (kParameterTable[std::size_t(row)].view) {
    case ParamView::WingType:
        m_wingTypePage->ShowWingType(m_config);
        break;
    case ParamView::InstallDir:
        m_mountingPage->ShowInstallDir(m_config);
        break;
    case ParamView::Gains:
        m_gainPage->ShowGains(m_config);
        break;
    case ParamView::Offsets:
        m_offsetAnglePage->ShowOffsets(m_config);
        break;
    case ParamView::Aux1:
        m_wingTypePage->ShowAux1(m_config);
        break;
    case ParamView::Aux2:
        m_wingTypePage->ShowAux2(m_config);
        break;
    case ParamView::ConvenientMode:
        m_wingTypePage->ShowConvenientMode(m_config);
        break;
    case ParamView::TelvoEnable:
        m_enableCheck->setChecked(m_config.flagTelvoEN != 0);
        break;
    }
}

void CTelvoConfigDlg::OnDefaultClicked() {
    ApplyDefaults(m_config);
    ShowAllPages();
    ShowTip(QColor(255, 0, 0), kTipPleaseWrite);
}

void CTelvoConfigDlg::OnLoadClicked() {
    const QString path = m_prompts.OpenFileName(QStringLiteral("csv"), ConfigFileNameFilters(),
                                                m_remembered.StartFolder());
    if (path.isEmpty()) {
        return;
    }
    m_remembered.RememberFolderOf(path);
    // A file that cannot be read to its end changes nothing.
    if (const FileResult result = LoadConfigCsv(m_config, LocalPath(path)); !result) {
        m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption,
                          QString::fromStdString(result.error));
        return;
    }
    ShowAllPages();
}

void CTelvoConfigDlg::OnSaveClicked() {
    const QString path = m_prompts.SaveFileName(QStringLiteral("csv"), ConfigFileNameFilters(),
                                                m_remembered.StartFolder());
    if (path.isEmpty()) {
        return;
    }
    m_remembered.RememberFolderOf(path);
    if (const FileResult result = SaveConfigCsv(m_config, LocalPath(path)); !result) {
        m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption,
                          QString::fromStdString(result.error));
    }
}

// ---------------------------------------------------------------------------------------------
// Ports

int CTelvoConfigDlg::FindPort(const QString& path) const {
    return m_portBox->findData(path, kPortPathRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

QString CTelvoConfigDlg::PortAt(int index) const {
    return m_portBox->itemData(index, kPortPathRole).toString();
}

int CTelvoConfigDlg::InsertPortSorted(const QString& path) {
    int index = 0;
    while (index < m_portBox->count() && !SortsBefore(path, PortAt(index))) {
        ++index;
    }
    const bool hadSelection = m_portBox->currentIndex() >= 0;
    m_portBox->insertItem(index, PortDisplayText(path), path);
    m_portBox->setItemData(index, path, Qt::ToolTipRole);
    // The box selects the first entry put into it when empty; a listed port is not chosen.
    if (!hadSelection) {
        m_portBox->setCurrentIndex(-1);
    }
    // The list opens wide enough for whole entries even where the box itself is narrow.
    m_portBox->view()->setMinimumWidth(m_portBox->view()->sizeHintForColumn(0) + 24);
    return index;
}

void CTelvoConfigDlg::ChoosePreferredPort() {
    int index = FindPort(m_remembered.LastPort());
    for (int i = 0; index < 0 && i < m_portBox->count(); ++i) {
        if (IsUsbAdapter(PortAt(i))) {
            index = i;
        }
    }
    if (index < 0 && m_portBox->count() > 0) {
        index = 0;
    }
    m_portBox->setCurrentIndex(index);
    m_strPort = index >= 0 ? PortAt(index) : QString::fromLatin1(kFallbackPort);
}

void CTelvoConfigDlg::ScanPorts() {
    for (const QString& path : m_watcher.SystemPorts()) {
        if (FindPort(path) < 0 && ProbePort(LocalPath(path))) {
            InsertPortSorted(path);
        }
    }
    ChoosePreferredPort();
}

void CTelvoConfigDlg::AddPortAndChoose(const QString& path) {
    int index = FindPort(path);
    if (index < 0) {
        index = InsertPortSorted(path);
    }
    m_portBox->setCurrentIndex(index);
    m_strPort = path;
}

void CTelvoConfigDlg::OnPortPicked(int index) {
    if (index >= 0) {
        m_strPort = PortAt(index);
    }
}

void CTelvoConfigDlg::TakeTypedPort() {
    const QString typed = m_portBox->currentText().trimmed();
    const int current = m_portBox->currentIndex();
    if (typed.isEmpty() || (current >= 0 && typed == m_portBox->itemText(current))) {
        return; // nothing typed over the chosen entry
    }
    // An entry's text or path typed out chooses that entry; anything else is taken as a path.
    int index = m_portBox->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = FindPort(typed);
    }
    if (index >= 0) {
        m_portBox->setCurrentIndex(index);
        m_strPort = PortAt(index);
    } else {
        m_strPort = typed;
    }
}

void CTelvoConfigDlg::ClosePort() {
    if (m_port.IsPortOpen()) {
        m_runner.Disconnect(); // stops timers 0 to 4
        m_port.Close();
    }
}

bool CTelvoConfigDlg::OpenPort() {
    ClosePort();
    const std::string path = LocalPath(m_strPort);
    int error = 0;
    try {
        m_port.Open(path); // also discards anything left waiting on the line
    } catch (const CSerialException& e) {
        error = e.Error();
        m_port.Close();
    }
    if (!m_port.IsPortOpen()) {
        m_prompts.Message(IPrompts::Icon::Warning, kTipCaption,
                          QString::fromLatin1(kOpenFailedText),
                          QString::fromStdString(DiagnoseOpenFailure(path, error)));
        return false;
    }
    m_runner.Connect(m_port); // starts the idle timer
    m_remembered.SetLastPort(m_strPort);
    return true;
}

void CTelvoConfigDlg::OnOpenClicked() {
    if (m_bOpen) {
        Disconnect();
        return;
    }
    TakeTypedPort();
    // A failed open leaves every control as it was; the box has told the user why.
    if (OpenPort() && FindPort(m_strPort) < 0) {
        AddPortAndChoose(m_strPort); // a typed port that opened joins the list
    }
    UpdateConnectionControls();
}

void CTelvoConfigDlg::Disconnect() {
    ClosePort();
    ShowTip(QColor(0, 0, 0), QString());
    UpdateConnectionControls();
}

void CTelvoConfigDlg::UpdateConnectionControls() {
    m_bOpen = m_runner.state() != ExchangeRunner::State::Disconnected;
    m_openButton->setText(m_bOpen ? QStringLiteral("Close") : QStringLiteral("Open"));
    m_openButton->setAccessibleName(m_openButton->text());
    m_portBox->setEnabled(!m_bOpen);
    m_readButton->setEnabled(m_bOpen);
    m_writeButton->setEnabled(m_bOpen);
    m_calibrationPage->calibrationButton()->setEnabled(m_bOpen);
}

void CTelvoConfigDlg::OnStateChanged(ExchangeRunner::State state) {
    UpdateConnectionControls();
    const bool exchanging =
        state == ExchangeRunner::State::Reading || state == ExchangeRunner::State::Writing;
    if (exchanging && !m_progress->isVisible()) {
        m_progress->setValue(m_runner.exchanges().DoneCount());
    }
    m_progress->setVisible(exchanging);
}

void CTelvoConfigDlg::OnPortArrived(const QString& path) {
    if (FindPort(path) < 0) {
        InsertPortSorted(path);
    }
}

void CTelvoConfigDlg::OnPortRemoved(const QString& path) {
    const int index = FindPort(path);
    if (path == m_strPort) {
        // Disconnects whether or not a connection was open, and clears the status line.
        Disconnect();
        if (index >= 0) {
            m_portBox->removeItem(index);
        }
        ChoosePreferredPort();
        return;
    }
    if (index >= 0) {
        m_portBox->removeItem(index);
        m_portBox->setCurrentIndex(FindPort(m_strPort));
    }
}

void CTelvoConfigDlg::OnPortFailed(const QString& message) {
    // The runner has already stopped; close the port as a removal would, then tell the user
    // once, after the tick that found the failure has finished.
    Disconnect();
    QMetaObject::invokeMethod(
        this, [this, message] { m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption, message); },
        Qt::QueuedConnection);
}

void CTelvoConfigDlg::ShowAbout() {
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowIcon(windowIcon());
    about->open();
}

} // namespace telvo
