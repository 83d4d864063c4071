// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/telvoconfigdlg.h"

#include <algorithm>

#include "app/aboutdlg.h"
#include "app/appicon.h"
#include "app/backups.h"
#include "app/changemark.h"
#include "app/paramview.h"
#include "app/portwatcher.h"
#include "app/rememberedchoices.h"
#include "app/statusline.h"
#include "app/wrappingrow.h"
#include "files/configcheck.h"
#include "files/configcsv.h"
#include "pages/acccal.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pages/installdir.h"
#include "pages/linkedvaluectrl.h"
#include "pages/pagestyle.h"
#include "pages/prompts.h"
#include "pages/wheelguard.h"
#include "pages/wingtype.h"
#include "serial/portdiagnosis.h"
#include "serial/portlist.h"
#include "serial/serialport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace telvo {

namespace {

// Caption of the boxes that report a failed file or port operation (stop icon).
const QString kErrorCaption = QStringLiteral("Telvo Config Software");
const QString kTipCaption = QStringLiteral("Tip");
const QString kTipPleaseWrite = QStringLiteral("Tip: Please click the write button");
// Added to a control's accessible description while its setting is marked.
const QString kChangedNote = QStringLiteral("changed, not written");
// After the text of a tab whose page shows a changed setting.
const QString kTabMark = QStringLiteral("\u25CF ");
// Where a control keeps the description it had before it was first marked.
constexpr const char* kDescriptionBeforeMark = "telvoDescriptionBeforeMark";
// Rounds of an exchange without a new value before the status line names what is missing.
constexpr int kRoundsBeforeNaming = 2;
// The missing settings the status line names; the rest are counted.
constexpr int kMissingNamed = 2;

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

void NoteChanged(QWidget* control, bool changed) {
    QVariant before = control->property(kDescriptionBeforeMark);
    if (!before.isValid()) {
        before = control->accessibleDescription();
        control->setProperty(kDescriptionBeforeMark, before);
    }
    const QString base = before.toString();
    const QString description = !changed         ? base
                                : base.isEmpty() ? kChangedNote
                                                 : base + QStringLiteral(", ") + kChangedNote;
    // Only a real change: each one is announced to assistive technology.
    if (control->accessibleDescription() != description) {
        control->setAccessibleDescription(description);
    }
}

QString CountText(int changed) {
    return changed == 1 ? QStringLiteral("Tip: 1 setting changed, not written: Write sends it")
                        : QStringLiteral("Tip: %1 settings changed, not written: Write sends them")
                              .arg(changed);
}

QString ArrayKey(ConfigArray member) {
    for (const ArrayField& field : kArrayFields) {
        if (field.member == member) {
            return QString::fromLatin1(field.key.data(), qsizetype(field.key.size()));
        }
    }
    return {};
}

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
    m_startValues = m_config;
    BuildRowViews();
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
    // As wide as the longest exchange text; longer texts (the count of changed settings, the
    // names of those still missing) wrap onto more lines instead of widening the window.
    m_statusLine->setFixedWidth(m_statusLine->fontMetrics().horizontalAdvance(
                                    QStringLiteral("Tip: Complete write configuration")) +
                                8);
    m_statusLine->setWordWrap(true);
    // Room for two lines from the start, so the window does not grow when a text wraps.
    m_statusLine->setMinimumHeight(2 * m_statusLine->fontMetrics().lineSpacing());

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
    connect(m_readButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnReadClicked);
    connect(m_writeButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnWriteClicked);
    connect(m_defaultButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnDefaultClicked);
    connect(m_loadButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnLoadClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &CTelvoConfigDlg::OnSaveClicked);
    // clicked, not toggled: only the user's click stores the flag.
    connect(m_enableCheck, &QCheckBox::clicked, this, [this](bool checked) {
        m_config.flagTelvoEN = checked ? 1 : 0;
        RefreshChanges();
    });
    connect(m_wingTypePage, &CWingType::edited, this, &CTelvoConfigDlg::RefreshChanges);
    connect(m_mountingPage, &CInstallDir::edited, this, &CTelvoConfigDlg::RefreshChanges);
    connect(m_gainPage, &CGainSet::edited, this, &CTelvoConfigDlg::RefreshChanges);
    connect(m_offsetAnglePage, &CAngleComp::edited, this, &CTelvoConfigDlg::RefreshChanges);
    // activated: a pick from the list chooses a port; typed text is taken by Open.
    connect(m_portBox, &QComboBox::activated, this, &CTelvoConfigDlg::OnPortPicked);
    connect(m_calibrationPage, &CAccCal::calibrationRequested, &m_runner,
            &ExchangeRunner::Calibrate);

    connect(&m_watcher, &IPortWatcher::arrived, this, &CTelvoConfigDlg::OnPortArrived);
    connect(&m_watcher, &IPortWatcher::removed, this, &CTelvoConfigDlg::OnPortRemoved);

    connect(&m_runner, &ExchangeRunner::exchangeStarted, this, &CTelvoConfigDlg::OnExchangeStarted);
    connect(&m_runner, &ExchangeRunner::parameterArrived, this,
            &CTelvoConfigDlg::OnParameterArrived);
    connect(&m_runner, &ExchangeRunner::stateChanged, this, &CTelvoConfigDlg::OnStateChanged);
    connect(&m_runner, &ExchangeRunner::progress, this, &CTelvoConfigDlg::OnProgress);
    connect(&m_runner, &ExchangeRunner::roundQueued, this, &CTelvoConfigDlg::OnRoundQueued);
    connect(&m_runner, &ExchangeRunner::exchangeFinished, this,
            &CTelvoConfigDlg::OnExchangeFinished);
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
    m_tipIsCount = false;
    m_tipIsWaiting = false;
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
    // The record holds the gyro's value until the page shows it (a gain of 230 shows as 200, and
    // the record follows the page).
    m_device.Learn(std::size_t(row), WireValue(m_config, kParameterTable[std::size_t(row)]));
    switch (ViewOf(kParameterTable[std::size_t(row)])) {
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
    RefreshChanges();
}

void CTelvoConfigDlg::OnDefaultClicked() {
    if (!MayGoOn(Action::Default)) {
        return;
    }
    ApplyDefaults(m_config);
    ShowAllPages();
    // Once the gyro's values are known, the count of changed settings says it more exactly.
    if (!m_device.Known()) {
        ShowTip(kTipRed, kTipPleaseWrite);
    }
    RefreshChanges();
}

void CTelvoConfigDlg::OnLoadClicked() {
    if (!MayGoOn(Action::Load)) {
        return;
    }
    const QString path = m_prompts.OpenFileName(QStringLiteral("csv"), ConfigFileNameFilters(),
                                                m_remembered.StartFolder());
    if (path.isEmpty()) {
        return;
    }
    m_remembered.RememberFolderOf(path);
    // A file that cannot be read to its end changes nothing.
    std::string text;
    if (const FileResult read = ReadConfigText(LocalPath(path), text, PipeReading::NeverWait);
        !read) {
        m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption, QString::fromStdString(read.error));
        return;
    }
    const std::string fileName = LocalPath(QFileInfo(path).fileName());
    ConfigFileCheck check = CheckConfigCsv(text, m_config);
    if (!check.HasConfigLine()) {
        m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption,
                          QString::fromStdString(
                              "Nothing was loaded: " + NoConfigurationLineText(fileName) + "."));
        return;
    }
    // A file with fewer lines is put over what the pages show: a missing key is no problem here.
    std::erase_if(check.problems, [](const ConfigProblem& problem) {
        return problem.kind == ConfigProblemKind::MissingKey;
    });
    m_config = check.config;
    ShowAllPages(); // the pages pull gains and angles outside their range into it
    RefreshChanges();
    if (!check.problems.empty()) {
        m_prompts.Message(
            IPrompts::Icon::Warning, kErrorCaption,
            QStringLiteral("Loaded %1, but not all of it as it stands. Check these "
                           "settings on the pages before you write:\n\n%2")
                .arg(QFileInfo(path).fileName(),
                     QString::fromStdString(DescribeConfigProblems(check, fileName, 12))));
    }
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

void CTelvoConfigDlg::AddSimulatedGyro(ISerialLink& link) {
    m_simulatedGyro = &link;
    AddPortAndChoose(QString::fromLatin1(kSimulatedGyroPort));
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
    if (m_port.IsPortOpen() || m_simulatedGyroOpen) {
        m_runner.Disconnect(); // stops timers 0 to 4
        m_port.Close();
        m_simulatedGyroOpen = false;
    }
}

bool CTelvoConfigDlg::OpenPort() {
    ClosePort();
    if (m_simulatedGyro != nullptr && m_strPort == QLatin1String(kSimulatedGyroPort)) {
        m_simulatedGyroOpen = true;
        m_runner.Connect(*m_simulatedGyro); // starts the idle timer
        return true;
    }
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
        if (MayGoOn(Action::ClosePort)) {
            Disconnect();
        }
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
    ShowTip(kTipBlack, QString());
    UpdateConnectionControls();
    RefreshChanges();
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
    switch (state) {
    case ExchangeRunner::State::Reading:
        m_exchange = ExchangeKind::Read;
        break;
    case ExchangeRunner::State::Writing:
        m_exchange = ExchangeKind::Write;
        break;
    case ExchangeRunner::State::Idle:
        m_exchange = ExchangeKind::None;
        break;
    case ExchangeRunner::State::Disconnected:
        break; // a failing port reports after this, and needs to know what it cut short
    }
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
    const ExchangeKind cut = m_exchange;
    const int done = m_runner.exchanges().DoneCount();
    m_exchange = ExchangeKind::None;
    Disconnect();
    QString text = QStringLiteral("The gyro's port stopped answering");
    QString detail = QStringLiteral("Plug the gyro in again, then press Open.");
    if (cut != ExchangeKind::None) {
        const bool read = cut == ExchangeKind::Read;
        text += read ? QStringLiteral(" during the read") : QStringLiteral(" during the write");
        detail = (read ? QStringLiteral("The read was cut short with %1 of %2 settings received: "
                                        "the pages show those from the gyro and, for the rest, "
                                        "what they showed before. Plug the gyro in again, press "
                                        "Open, then Read.")
                       : QStringLiteral("The write was cut short with %1 of %2 settings "
                                        "confirmed: the gyro may now hold a mix of old and new "
                                        "settings. Plug the gyro in again, press Open, then Write "
                                        "again."))
                     .arg(done)
                     .arg(kParameterCount);
    }
    text += QStringLiteral(": the cable may have been pulled or the adapter unplugged.");
    detail += QStringLiteral("\n\nThe system said: ") + message;
    QMetaObject::invokeMethod(
        this,
        [this, text, detail] {
            m_prompts.Message(IPrompts::Icon::Stop, kErrorCaption, text, detail);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// What the gyro holds, the marks of what it does not, and what is asked before it is lost

int CTelvoConfigDlg::TabOf(QWidget* page) const {
    for (int tab = 0; tab < m_tabs->count(); ++tab) {
        const auto* area = qobject_cast<QScrollArea*>(m_tabs->widget(tab));
        if (m_tabs->widget(tab) == page || (area != nullptr && area->widget() == page)) {
            return tab;
        }
    }
    return -1;
}

void CTelvoConfigDlg::BuildRowViews() {
    const auto find = [this](const QString& name) { return findChild<QWidget*>(name); };
    for (int tab = 0; tab < m_tabs->count(); ++tab) {
        m_tabTexts << m_tabs->tabText(tab);
    }
    for (const ParameterRow& row : kParameterTable) {
        RowView view;
        QList<QWidget*> area;
        const ParamView shownBy = ViewOf(row);
        switch (shownBy) {
        case ParamView::WingType:
        case ParamView::InstallDir: {
            const bool wing = shownBy == ParamView::WingType;
            view.tab = TabOf(wing ? static_cast<QWidget*>(m_wingTypePage) : m_mountingPage);
            view.label = m_tabs->tabText(view.tab).trimmed();
            for (int i = 0; i < (wing ? 3 : 4); ++i) {
                view.controls << find(
                    (wing ? QStringLiteral("wingType%1") : QStringLiteral("installDir%1")).arg(i));
            }
            area = view.controls;
            break;
        }
        case ParamView::Gains:
        case ParamView::Offsets: {
            view.tab = TabOf(shownBy == ParamView::Gains ? static_cast<QWidget*>(m_gainPage)
                                                         : m_offsetAnglePage);
            const QString element = ArrayKey(row.array) + u'_' + QString::number(row.element);
            const QString prefix =
                shownBy == ParamView::Offsets ? QStringLiteral("angle_") : QStringLiteral("gain_");
            if (auto* linked = findChild<CLinkedValueCtrl*>(prefix + element)) {
                view.label = linked->slider()->accessibleName();
                view.controls = {linked->slider(), linked->edit(), linked->spin()};
                area << linked;
                // The row's caption names the edit box as its buddy.
                for (QLabel* caption :
                     linked->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                    if (caption->buddy() == linked->edit()) {
                        area << caption;
                    }
                }
            } else {
                const QString name = QStringLiteral("dir_") + element;
                QWidget* plus = find(name + QStringLiteral("_plus"));
                view.controls = {plus, find(name + QStringLiteral("_minus"))};
                if (plus != nullptr) {
                    view.label = plus->accessibleDescription();
                    area << plus->parentWidget(); // the row's small frame
                }
            }
            break;
        }
        case ParamView::Aux1:
        case ParamView::Aux2:
        case ParamView::ConvenientMode:
        case ParamView::TelvoEnable: {
            auto* box = shownBy == ParamView::TelvoEnable ? m_enableCheck
                        : shownBy == ParamView::Aux1 ? findChild<QCheckBox*>(QStringLiteral("aux1"))
                        : shownBy == ParamView::Aux2
                            ? findChild<QCheckBox*>(QStringLiteral("aux2"))
                            : findChild<QCheckBox*>(QStringLiteral("convenientMode"));
            if (shownBy != ParamView::TelvoEnable) {
                view.tab = TabOf(m_wingTypePage);
            }
            if (box != nullptr) {
                view.label = box->text().trimmed();
                view.controls << box;
                area << box;
            }
            break;
        }
        }
        view.controls.removeAll(nullptr);
        area.removeAll(nullptr);
        if (!area.isEmpty()) {
            view.mark = new ChangeMark(area);
            view.mark->setObjectName(
                QStringLiteral("changeMark_") +
                QString::fromLatin1(row.name.data(), qsizetype(row.name.size())));
        }
        m_rows.push_back(view);
    }
}

int CTelvoConfigDlg::ChangedCount() const {
    return m_device.Known() ? m_device.DiffCount(m_config) : 0;
}

bool CTelvoConfigDlg::HasUnwrittenChanges() const {
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        const uint8_t reference =
            m_device.Value(row).value_or(WireValue(m_startValues, kParameterTable[row]));
        if (!EchoConfirms(m_config, kParameterTable[row], reference)) {
            return true;
        }
    }
    return false;
}

void CTelvoConfigDlg::RefreshChanges() {
    // Before the gyro's values are known nothing is marked: there is nothing to compare with.
    const bool known = m_device.Known();
    QList<bool> tabChanged(m_tabTexts.size(), false);
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        const RowView& view = m_rows[row];
        const bool changed = known && m_device.Differs(m_config, row);
        if (view.mark != nullptr) {
            view.mark->setVisible(changed);
        }
        for (QWidget* control : view.controls) {
            NoteChanged(control, changed);
        }
        if (changed && view.tab >= 0 && view.tab < tabChanged.size()) {
            tabChanged[view.tab] = true;
        }
    }
    // A tab whose page holds a marked setting is marked too, so none goes unseen.
    for (qsizetype tab = 0; tab < m_tabTexts.size(); ++tab) {
        const QString text = tabChanged[tab] ? m_tabTexts[tab] + kTabMark : m_tabTexts[tab];
        if (m_tabs->tabText(int(tab)) != text) {
            m_tabs->setTabText(int(tab), text);
        }
    }
    // During an exchange the status line belongs to it; the count follows when it ends.
    if (m_runner.exchanges().Running() != ExchangeKind::None) {
        return;
    }
    if (const int changed = ChangedCount(); changed > 0) {
        ShowTip(kTipRed, CountText(changed));
        m_tipIsCount = true;
    } else if (m_tipIsCount) {
        ShowTip(kTipBlack, QString());
    }
}

void CTelvoConfigDlg::OnProgress(int done, int total) {
    m_progress->setMaximum(total);
    m_progress->setValue(done);
    // A write's echo confirmed these rows just now: the gyro holds what the record holds.
    const auto& flags = m_runner.exchanges().Flags();
    if (m_runner.exchanges().Running() == ExchangeKind::Write) {
        for (std::size_t row = 0; row < kParameterCount; ++row) {
            if (flags[row] && !m_flagsSeen[row]) {
                m_device.Learn(row, WireValue(m_config, kParameterTable[row]));
            }
        }
        RefreshChanges();
    }
    m_flagsSeen = flags;
    if (done == 0) { // an exchange starts
        m_doneAtLastRound = -1;
        m_roundsWithoutProgress = 0;
    } else if (m_tipIsWaiting) {
        ShowTip(kTipRed, m_exchangeTip); // moving again
    }
}

void CTelvoConfigDlg::OnRoundQueued(ExchangeKind kind) {
    const int done = m_runner.exchanges().DoneCount();
    if (done != m_doneAtLastRound) {
        m_doneAtLastRound = done;
        m_roundsWithoutProgress = 0;
        return;
    }
    if (++m_roundsWithoutProgress >= kRoundsBeforeNaming) {
        ShowTip(kTipRed, WaitingText(kind));
        m_tipIsWaiting = true;
    }
}

QString CTelvoConfigDlg::WaitingText(ExchangeKind kind) const {
    const auto& flags = m_runner.exchanges().Flags();
    QStringList missing;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        if (!flags[row]) {
            missing << m_rows[row].label;
        }
    }
    const bool reading = kind == ExchangeKind::Read;
    if (missing.size() == qsizetype(kParameterCount)) {
        return reading ? QStringLiteral("Tip: No answer from the gyro: asking again for all 26 "
                                        "settings")
                       : QStringLiteral("Tip: No answer from the gyro: writing all 26 settings "
                                        "again");
    }
    QString named = missing.mid(0, kMissingNamed).join(QStringLiteral(", "));
    if (missing.size() > kMissingNamed) {
        named += QStringLiteral(" and %1 more").arg(missing.size() - kMissingNamed);
    }
    return (reading ? QStringLiteral("Tip: Still waiting for ")
                    : QStringLiteral("Tip: Still waiting for the gyro to confirm ")) +
           named;
}

void CTelvoConfigDlg::OnExchangeStarted(ExchangeKind kind) {
    ShowExchangeTip(kTipRed, kind == ExchangeKind::Read ? kTipReading : kTipWriting);
}

void CTelvoConfigDlg::ShowExchangeTip(const QColor& colour, const char* text) {
    m_exchangeTip = QString::fromLatin1(text);
    ShowTip(colour, m_exchangeTip);
}

void CTelvoConfigDlg::OnExchangeFinished(ExchangeKind kind, bool completed) {
    // A stopped run leaves the line to whatever stopped it.
    if (completed && kind != ExchangeKind::None) {
        ShowExchangeTip(kTipGreen,
                        kind == ExchangeKind::Read ? kTipReadComplete : kTipWriteComplete);
    }
    if (kind == ExchangeKind::Write && m_afterWrite) {
        const Action action = *m_afterWrite;
        m_afterWrite.reset();
        // Only a write that completed lets the action follow; one that was stopped or failed
        // leaves the user to decide again.
        if (completed) {
            QMetaObject::invokeMethod(
                this, [this, action] { PerformAfterWrite(action); }, Qt::QueuedConnection);
        }
    }
    if (completed) {
        RefreshChanges();
    }
}

void CTelvoConfigDlg::PerformAfterWrite(Action action) {
    switch (action) {
    case Action::CloseWindow:
        close();
        break;
    case Action::ClosePort:
        if (m_bOpen) {
            OnOpenClicked();
        }
        break;
    case Action::Read:
        OnReadClicked();
        break;
    case Action::Load:
        OnLoadClicked();
        break;
    case Action::Default:
        OnDefaultClicked();
        break;
    }
}

void CTelvoConfigDlg::OnReadClicked() {
    if (MayGoOn(Action::Read)) {
        m_runner.Read();
    }
}

void CTelvoConfigDlg::OnWriteClicked() {
    StartWrite();
}

bool CTelvoConfigDlg::StartWrite() {
    if (!BackUpBeforeWrite()) {
        return false;
    }
    m_runner.Write();
    return true;
}

bool CTelvoConfigDlg::BackUpBeforeWrite() {
    if (!m_device.Known()) {
        return true; // nothing read from this gyro yet: nothing to keep
    }
    const BackupResult backup =
        SaveBackup(m_device.Over(m_config), DefaultBackupFolder(), QDateTime::currentDateTime());
    if (backup) {
        return true;
    }
    IPrompts::Question question;
    question.caption = kErrorCaption;
    question.text = QStringLiteral("The gyro's present settings could not be backed up before "
                                   "the write.");
    question.detail = backup.error + QStringLiteral("\n\nWithout a backup, the settings the gyro "
                                                    "holds now cannot be loaded back later.");
    question.writeLabel = QStringLiteral("Write without a backup");
    return m_prompts.Ask(question) == IPrompts::Answer::Write;
}

bool CTelvoConfigDlg::MayGoOn(Action action) {
    const bool writing = m_runner.exchanges().Running() == ExchangeKind::Write;
    // Closing the window or the port stops a write part-way. (Read stops it too, but then shows
    // what the gyro holds; it asks only when it would throw changes away.)
    const bool cutsWrite =
        writing && (action == Action::CloseWindow || action == Action::ClosePort);
    if (!cutsWrite && !HasUnwrittenChanges()) {
        return true;
    }
    switch (m_prompts.Ask(QuestionBefore(action, cutsWrite))) {
    case IPrompts::Answer::Discard:
        return true;
    case IPrompts::Answer::Cancel:
        return false;
    case IPrompts::Answer::Write:
        // The exchanges ran on while the question was open: look again.
        if (m_runner.exchanges().Running() == ExchangeKind::Write) {
            m_afterWrite = action;
        } else if (!HasUnwrittenChanges()) {
            return true; // the write finished meanwhile: nothing is at stake any more
        } else if (m_bOpen && StartWrite()) {
            m_afterWrite = action;
        }
        return false;
    }
    return false;
}

IPrompts::Question CTelvoConfigDlg::QuestionBefore(Action action, bool cutsWrite) const {
    struct Words {
        const char* then;    // after "Write, then " or "Finish writing, then "
        const char* without; // go on without writing
        const char* effect;  // what the action does to the changes
        const char* now;     // go on at once, stopping the write (closing only)
        const char* cut;     // "... now stops the write" (closing only)
    };
    const Words words = [action]() -> Words {
        switch (action) {
        case Action::CloseWindow:
            return {"close", "Close without writing", "Closing the window throws them away.",
                    "Close now", "Closing the window"};
        case Action::ClosePort:
            return {"close the port", "Close the port without writing",
                    "Closing the port leaves them on the pages only: the gyro keeps its old "
                    "settings.",
                    "Close the port now", "Closing the port"};
        case Action::Read:
            return {"read", "Read without writing", "Reading replaces them with the gyro's values.",
                    "", ""};
        case Action::Load:
            return {"load", "Load without writing", "Loading a file replaces them.", "", ""};
        case Action::Default:
            return {"restore the defaults", "Restore the defaults without writing",
                    "Default replaces them with the factory settings.", "", ""};
        }
        return {};
    }();
    const bool writing = m_runner.exchanges().Running() == ExchangeKind::Write;
    IPrompts::Question question;
    question.caption = kErrorCaption;
    if (cutsWrite) {
        question.text = QStringLiteral("The gyro is being written: %1 of %2 settings confirmed "
                                       "so far.")
                            .arg(m_runner.exchanges().DoneCount())
                            .arg(kParameterCount);
        question.detail = QString::fromLatin1(words.cut) +
                          QStringLiteral(" now stops the write and leaves the gyro with a mix of "
                                         "old and new settings.");
        question.discardLabel = QString::fromLatin1(words.now);
    } else {
        const int changed = ChangedCount();
        question.text =
            !m_device.Known()
                ? QStringLiteral("Settings on the pages are changed and not written to the gyro.")
            : changed == 1
                ? QStringLiteral("1 setting on the pages is changed and not written to the gyro.")
                : QStringLiteral("%1 settings on the pages are changed and not written to the "
                                 "gyro.")
                      .arg(changed);
        question.detail = QString::fromLatin1(words.effect);
        question.discardLabel = QString::fromLatin1(words.without);
    }
    if (writing) {
        question.writeLabel = QStringLiteral("Finish writing, then ") + QLatin1String(words.then);
    } else if (m_bOpen) {
        question.writeLabel = QStringLiteral("Write, then ") + QLatin1String(words.then);
    }
    return question;
}

void CTelvoConfigDlg::reject() {
    if (MayGoOn(Action::CloseWindow)) {
        QDialog::reject();
    }
}

void CTelvoConfigDlg::ShowAbout() {
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowIcon(windowIcon());
    about->open();
}

} // namespace telvo
