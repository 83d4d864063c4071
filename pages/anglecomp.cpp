// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/anglecomp.h"

#include "pages/pagestyle.h"
#include "pages/prompts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace telvo {

namespace {

// Finds the record key of an array member by comparing member pointers over kArrayFields and
// returns it as Latin-1 text. A member not in the table gives an empty key, and the object name
// then reads like angle__1.
QString FieldName(ConfigArray member) {
    for (const ArrayField& field : kArrayFields) {
        if (field.member == member) {
            return QString::fromLatin1(field.key.data(), qsizetype(field.key.size()));
        }
    }
    return {};
}

} // namespace

CAngleComp::CAngleComp(GyroConfig& config, IPrompts& prompts, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("anglePage"));
    ApplyPageBackground(this);
    const QString colon(kFullWidthColon);

    struct AngleLayout {
        int group;
        const char* label;
        ConfigArray member;
        int index;
    };
    // Titles as given, the trailing blank of "Offset Angle of Hover " included.
    const char* groupTitles[3] = {"Offset Angle of Auto Level", "Offset Angle of Hover ",
                                  "Offset Angle of Knife Edge"};
    const char* groupTips[3] = {"Offset angle of auto level", "Offset angle of hover",
                                "Offset angle of knife edge"};
    // Each row binds a caption to one byte of an offset array: group picks the box, and index is 0
    // for aileron, 1 for elevator and 2 for rudder throughout the table.
    const AngleLayout angles[] = {
        {0, "Aileron", &GyroConfig::levelComp, 0},     {0, "Elevator", &GyroConfig::levelComp, 1},
        {1, "Elevator", &GyroConfig::verticalComp, 1}, {1, "Rudder", &GyroConfig::verticalComp, 2},
        {2, "Aileron", &GyroConfig::sideComp, 0},      {2, "Rudder", &GyroConfig::sideComp, 2},
    };
    // The widest of the three captions with the colon sets one minimum width for every caption, so
    // the sliders line up across the three groups.
    int labelWidth = 0;
    for (const char* label : {"Aileron", "Elevator", "Rudder"}) {
        labelWidth = std::max(labelWidth,
                              fontMetrics().horizontalAdvance(QString::fromLatin1(label) + colon));
    }

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 14, 12, 10);
    page->setSpacing(16);
    QHBoxLayout* groupRows[3];
    for (int g = 0; g < 3; ++g) {
        auto* box = new QGroupBox(QString::fromLatin1(groupTitles[g]), this);
        box->setObjectName(QStringLiteral("angleGroup%1").arg(g));
        groupRows[g] = new QHBoxLayout(box);
        groupRows[g]->setContentsMargins(16, 12, 16, 8);
        groupRows[g]->setSpacing(40);
        page->addWidget(box);
    }
    page->addStretch(1);

    for (const AngleLayout& row : angles) {
        const QString label = QString::fromLatin1(row.label);
        const QString name =
            QStringLiteral("angle_%1_%2").arg(FieldName(row.member)).arg(row.index);
        // The row layout was made on the group box, so its parent widget is that box, which then
        // owns the row's widgets.
        QWidget* box = groupRows[row.group]->parentWidget();
        auto* half = new QHBoxLayout;
        // The control is bound to the config byte itself, so its edits land in the record
        // directly; trimmed() drops the trailing blank of the hover title from the accessible
        // name.
        auto* control = new CLinkedValueCtrl(
            LinkedKind::Angle, (config.*row.member)[row.index], prompts, name,
            QString::fromLatin1(groupTitles[row.group]).trimmed() + u' ' + label, box);
        control->setToolTips(LinkedToolTip(LinkedKind::Angle,
                                           QString::fromLatin1(groupTips[row.group]) +
                                               QStringLiteral(", ") + label.toLower(),
                                           (FactoryDefaults().*row.member)[row.index]));
        // The label level with the slider and the edit box, above the scale.
        auto* caption = new QLabel(label + colon, box);
        caption->setMinimumWidth(labelWidth + 4);
        // Fixed to the edit box's height and aligned to the top of the row, so the caption sits
        // level with the slider rather than centred over the scale beneath it.
        caption->setFixedHeight(control->edit()->sizeHint().height());
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        caption->setBuddy(control->edit());
        half->addWidget(caption, 0, Qt::AlignTop);
        half->addWidget(control, 1);
        groupRows[row.group]->addLayout(half, 1);
        m_angles.append(control);
        // Kept at the same index as m_angles; ShowOffsets relies on this to pair each control with
        // its byte.
        m_angleElements.append(RecordElement{row.member, row.index});
        connect(control, &CLinkedValueCtrl::edited, this, &CAngleComp::edited);
    }

    ShowOffsets(config);
}

void CAngleComp::ShowOffsets(const GyroConfig& config) {
    for (qsizetype i = 0; i < m_angles.size(); ++i) {
        m_angles[i]->Show(m_angleElements[i].In(config));
    }
}

void CAngleComp::keyPressEvent(QKeyEvent* event) {
    // Keys that SwallowEnterAndEscape does not take go on to QWidget's default handling.
    if (!SwallowEnterAndEscape(event)) {
        QWidget::keyPressEvent(event);
    }
}

} // namespace telvo
