// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/gainset.h"

#include "pages/pagestyle.h"
#include "pages/prompts.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telvo {

namespace {

QFrame* RowFrame(QWidget* parent) {
    // The small captionless frame around each row.
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// The row's label, level with the slider and the edit box above the scale.
QLabel* RowCaption(const QString& text, int width, CLinkedValueCtrl* control, QWidget* parent) {
    // The minimum width is the shared caption width plus 4 px. With AlignTop in the row, the fixed
    // height equal to the edit box's hint keeps the caption on the slider's line, and the buddy
    // sends the caption's mnemonic focus to the edit box.
    auto* caption = new QLabel(text, parent);
    caption->setMinimumWidth(width + 4);
    caption->setFixedHeight(control->edit()->sizeHint().height());
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setBuddy(control->edit());
    return caption;
}

// The same lookup as on the angle page: the record key of an array member, or an empty key when
// kArrayFields lacks it.
QString FieldName(ConfigArray member) {
    for (const ArrayField& field : kArrayFields) {
        if (field.member == member) {
            return QString::fromLatin1(field.key.data(), qsizetype(field.key.size()));
        }
    }
    return {};
}

} // namespace

// The page keeps a reference to the record: the direction buttons write into it from their click
// handlers, so the record must outlive the page.
CGainSet::CGainSet(GyroConfig& config, IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_config(config) {
    setObjectName(QStringLiteral("gainPage"));
    ApplyPageBackground(this);
    const QString colon(kFullWidthColon);

    // Compensation Direction: five rows of "+" / "-", each pair a group of its own.
    struct DirectionLayout {
        const char* label;
        const char* channel;
        ConfigArray member;
        int index;
    };
    // Rows in place order from left to right: AIL, AIL2, ELE, ELE2, RUD. m_directions is filled in
    // this same order, and the channel text goes only into the tooltip.
    const DirectionLayout directions[] = {
        {"AIL", "aileron", &GyroConfig::dirGain, 0},
        {"AIL2", "second aileron channel", &GyroConfig::dirGain2, 0},
        {"ELE", "elevator", &GyroConfig::dirGain, 1},
        {"ELE2", "second elevator channel", &GyroConfig::dirGain2, 1},
        {"RUD", "rudder", &GyroConfig::dirGain, 2},
    };
    auto* directionBox = new QGroupBox(QStringLiteral("Compensation Direction"), this);
    directionBox->setObjectName(QStringLiteral("directionGroup"));
    auto* directionRow = new QHBoxLayout(directionBox);
    directionRow->setSpacing(10);
    for (const DirectionLayout& row : directions) {
        // Object names follow the key and index, for example dir_<key>_0_plus and
        // dir_<key>_0_minus.
        const QString name = QStringLiteral("dir_%1_%2").arg(FieldName(row.member)).arg(row.index);
        const QString rowName =
            QStringLiteral("Compensation Direction ") + QString::fromLatin1(row.label);
        QFrame* frame = RowFrame(directionBox);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(new QLabel(QString::fromLatin1(row.label) + colon, frame));
        auto* plus = new QRadioButton(QStringLiteral("+"), frame);
        plus->setObjectName(name + QStringLiteral("_plus"));
        plus->setAccessibleDescription(rowName);
        auto* minus = new QRadioButton(QStringLiteral("-"), frame);
        minus->setObjectName(name + QStringLiteral("_minus"));
        minus->setAccessibleDescription(rowName);
        // The tooltip shows the factory default as + or - by the same DirectionIsPlus test that
        // ShowGains uses for the buttons.
        const QString tip =
            SettingTip(QStringLiteral("Compensation direction of the %1 (%2): + or -, factory "
                                      "default %3")
                           .arg(QString::fromLatin1(row.channel), QString::fromLatin1(row.label),
                                DirectionIsPlus((FactoryDefaults().*row.member)[row.index])
                                    ? QStringLiteral("+")
                                    : QStringLiteral("-")));
        plus->setToolTip(tip);
        minus->setToolTip(tip);
        // One exclusive group per row, owned by the row's frame, so each pair of buttons switches
        // only within itself.
        auto* group = new QButtonGroup(frame);
        group->addButton(plus);
        group->addButton(minus);
        layout->addWidget(plus);
        layout->addWidget(minus);
        layout->addStretch(1);
        directionRow->addWidget(frame, 1);

        // The element is copied into both handlers, so each handler writes its own row's byte.
        const RecordElement element{row.member, row.index};
        m_directions.append(DirectionRow{element, plus, minus});
        // A click stores 255 or 0, also when the button was already selected.
        connect(plus, &QRadioButton::clicked, this, [this, element] {
            element.In(m_config) = kDirectionPlus;
            emit edited();
        });
        connect(minus, &QRadioButton::clicked, this, [this, element] {
            element.In(m_config) = kDirectionMinus;
            emit edited();
        });
    }

    // The nine gains, in the order the page lists them.
    struct GainLayout {
        int group;
        const char* label;
        ConfigArray member;
        int index;
    };
    const char* groupTitles[4] = {"Gyro Gain: Stabilize Mode", "Angle Gain: Auto Level Mode",
                                  "Angle Gain: Hover Mode", "Angle Gain: Knife Edge Mode"};
    const char* groupTips[4] = {"Gyro gain in stabilize mode", "Angle gain in auto level mode",
                                "Angle gain in hover mode", "Angle gain in knife edge mode"};
    // Nine rows, each naming its group box (0 stabilize, 1 auto level, 2 hover, 3 knife edge), its
    // caption and the byte it edits. The index keeps 0 for aileron, 1 for elevator and 2 for
    // rudder.
    const GainLayout gains[] = {
        {0, "Aileron", &GyroConfig::stabGain, 0},   {0, "Elevator", &GyroConfig::stabGain, 1},
        {0, "Rudder", &GyroConfig::stabGain, 2},    {1, "Aileron", &GyroConfig::levelGain, 0},
        {1, "Elevator", &GyroConfig::levelGain, 1}, {2, "Elevator", &GyroConfig::vertialGain, 1},
        {2, "Rudder", &GyroConfig::vertialGain, 2}, {3, "Aileron", &GyroConfig::sideGain, 0},
        {3, "Rudder", &GyroConfig::sideGain, 2},
    };
    QGroupBox* groups[4];
    QVBoxLayout* groupLayouts[4];
    for (int g = 0; g < 4; ++g) {
        groups[g] = new QGroupBox(QString::fromLatin1(groupTitles[g]), this);
        groupLayouts[g] = new QVBoxLayout(groups[g]);
        groupLayouts[g]->setSpacing(4);
        groupLayouts[g]->setContentsMargins(6, 6, 6, 6);
    }
    // One caption width for all nine rows, the widest of the three captions with the colon, so the
    // sliders start at the same x in every group.
    int labelWidth = 0;
    for (const char* label : {"Aileron", "Elevator", "Rudder"}) {
        labelWidth = std::max(labelWidth,
                              fontMetrics().horizontalAdvance(QString::fromLatin1(label) + colon));
    }
    for (const GainLayout& row : gains) {
        const QString label = QString::fromLatin1(row.label);
        const QString name = QStringLiteral("gain_%1_%2").arg(FieldName(row.member)).arg(row.index);
        QFrame* frame = RowFrame(groups[row.group]);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(6, 3, 6, 1);
        // The control writes straight into the record byte it is given; its object name reads
        // gain_<key>_<index>.
        auto* control =
            new CLinkedValueCtrl(LinkedKind::Gain, (m_config.*row.member)[row.index], prompts, name,
                                 QString::fromLatin1(groupTitles[row.group]) + u' ' + label, frame);
        control->setToolTips(LinkedToolTip(LinkedKind::Gain,
                                           QString::fromLatin1(groupTips[row.group]) +
                                               QStringLiteral(", ") + label.toLower(),
                                           (FactoryDefaults().*row.member)[row.index]));
        layout->addWidget(RowCaption(label + colon, labelWidth, control, frame), 0, Qt::AlignTop);
        layout->addWidget(control, 1);
        groupLayouts[row.group]->addWidget(frame);
        m_gains.append(control);
        // Parallel to m_gains, one element per control at the same index, for ShowGains.
        m_gainElements.append(RecordElement{row.member, row.index});
        connect(control, &CLinkedValueCtrl::edited, this, &CGainSet::edited);
    }
    // A stretch at the end of each group keeps its rows at the top when the grid makes the box
    // taller than they need.
    for (int g = 0; g < 4; ++g) {
        groupLayouts[g]->addStretch(1);
    }

    // Two by two: stabilize and auto level on the top row, hover and knife edge below.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->addWidget(groups[0], 0, 0);
    grid->addWidget(groups[1], 0, 1);
    grid->addWidget(groups[2], 1, 0);
    grid->addWidget(groups[3], 1, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 6, 8, 6);
    page->setSpacing(6);
    page->addWidget(directionBox);
    page->addLayout(grid);
    page->addStretch(1);

    // Shows the record as loaded; each gain control writes its clamped byte back into m_config,
    // while the direction bytes are left as they are.
    ShowGains(m_config);
}

void CGainSet::ShowGains(const GyroConfig& config) {
    for (const DirectionRow& row : m_directions) {
        // setChecked emits no clicked signal, so showing a direction never runs the click handlers
        // above and never emits edited.
        const bool plus = DirectionIsPlus(row.element.In(config));
        (plus ? row.plus : row.minus)->setChecked(true);
    }
    for (qsizetype i = 0; i < m_gains.size(); ++i) {
        // Show runs with the control's showing flag set, so the slider change it makes emits no
        // edited signal.
        m_gains[i]->Show(m_gainElements[i].In(config));
    }
}

void CGainSet::keyPressEvent(QKeyEvent* event) {
    if (!SwallowEnterAndEscape(event)) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace telvo
