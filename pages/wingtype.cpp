// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/wingtype.h"

#include "config/gyroconfig.h"
#include "pages/pagestyle.h"
#include "pages/prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace telvo {

namespace {

// The one point every wing picture is placed at, so each selection draws in the same spot and only
// a full repaint clears the old one.
constexpr QPoint kPictureAt(100, 150);
// Room kept beyond the pictures' right and bottom edges, only in sizeHint; minimumSizeHint fits
// the pictures exactly.
constexpr int kPictureMargin = 20;

// The order must follow the radio button ids 0 to 2, because the selection id is what paintEvent
// passes to Draw.
QList<CPicturePanel::Entry> WingPictures() {
    return {{QStringLiteral("BITMAP_WING_RUDELE_AIL.bmp"), kPictureAt},
            {QStringLiteral("BITMAP_WING_DELTA_AIL.bmp"), kPictureAt},
            {QStringLiteral("BITMAP_WING_VTAIL_AIL.bmp"), kPictureAt}};
}

} // namespace

CWingType::CWingType(GyroConfig& config, IPrompts& /*prompts*/, QWidget* parent)
    : QWidget(parent), m_config(config), m_pictures(WingPictures()),
      m_wingGroup(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("wingTypePage"));
    ApplyPageBackground(this);

    // The same index i becomes the button's id, its object name suffix and the number in its
    // tooltip.
    const QString captions[3] = {QStringLiteral("Wing_Rud_Ele_Ail"),
                                 QStringLiteral("Wing_Delta_Ail  /  Wing_Flying"),
                                 QStringLiteral("Wing_Vtail_Ail")};
    const QString airframes[3] = {QStringLiteral("a plane with rudder, elevator and ailerons"),
                                  QStringLiteral("a delta or flying wing with ailerons"),
                                  QStringLiteral("a V-tail plane with ailerons")};
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (int i = 0; i < 3; ++i) {
        m_wingButtons[i] = new QRadioButton(captions[i], this);
        m_wingButtons[i]->setObjectName(QStringLiteral("wingType%1").arg(i));
        m_wingButtons[i]->setToolTip(
            SettingTip(QStringLiteral("Wing type %1: %2; the picture shows it. Factory default: "
                                      "Wing_Rud_Ele_Ail")
                           .arg(i)
                           .arg(airframes[i])));
        // idClicked reports this id and the click handler stores it as WING_TYPE, so button i
        // always means wing type i.
        m_wingGroup->addButton(m_wingButtons[i], i);
        row->addWidget(m_wingButtons[i]);
    }
    m_aux1 = new QCheckBox(QStringLiteral("AUX1 "), this);
    m_aux1->setObjectName(QStringLiteral("aux1"));
    m_aux2 = new QCheckBox(QStringLiteral("AUX2"), this);
    m_aux2->setObjectName(QStringLiteral("aux2"));
    m_convenientMode = new QCheckBox(QStringLiteral("Convenient Mode"), this);
    m_convenientMode->setObjectName(QStringLiteral("convenientMode"));
    for (QCheckBox* option : {m_aux1, m_aux2, m_convenientMode}) {
        // trimmed drops the space in "AUX1 ", so the tip reads "AUX1: on or off; ...".
        option->setToolTip(SettingTip(QStringLiteral("%1: on or off; Default leaves it as it is")
                                          .arg(option->text().trimmed())));
    }
    auto* auxColumn = new QVBoxLayout;
    auxColumn->setSpacing(4);
    auxColumn->addWidget(m_aux1);
    auxColumn->addWidget(m_aux2);
    row->addLayout(auxColumn);
    row->addWidget(m_convenientMode);
    row->addStretch(1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 36, 12, 10);
    page->addLayout(row);
    page->addStretch(1);

    // A click writes the record at once, before edited is emitted; SetSelection also moves
    // m_selection, which decides the picture.
    connect(m_wingGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_config.WING_TYPE = id;
        SetSelection(id);
        emit edited();
    });
    // The member pointer lets one lambda tie each box to its own flag byte. QCheckBox::clicked
    // fires only on user action, not on setChecked, so the Show methods never emit edited.
    const auto bindFlag = [this](QCheckBox* box, uint8_t GyroConfig::*flag) {
        connect(box, &QCheckBox::clicked, this, [this, flag](bool checked) {
            m_config.*flag = checked ? 1 : 0;
            emit edited();
        });
    };
    bindFlag(m_aux1, &GyroConfig::flagAux1EN);
    bindFlag(m_aux2, &GyroConfig::flagAux2EN);
    bindFlag(m_convenientMode, &GyroConfig::simpleMode);

    ShowWingType(m_config);
}

void CWingType::ShowWingType(const GyroConfig& config) {
    // For example, WING_TYPE 1 selects the delta button, while 5 or -1 keeps the previous
    // selection, so m_wingButtons and the picture list are never indexed past their three entries.
    const int selection =
        config.WING_TYPE >= 0 && config.WING_TYPE <= 2 ? config.WING_TYPE : m_selection;
    SetSelection(selection);
}

void CWingType::SetSelection(int selection) {
    m_selection = selection;
    // In the exclusive button group this unchecks the other two. Because setChecked emits no
    // idClicked, it does not loop back into the handler.
    m_wingButtons[selection]->setChecked(true);
    update(); // the whole page, so the old picture is wiped before the new one is drawn
}

void CWingType::ShowAux1(const GyroConfig& config) {
    // Any nonzero flag byte shows as checked.
    m_aux1->setChecked(config.flagAux1EN != 0);
    update();
}

void CWingType::ShowAux2(const GyroConfig& config) {
    m_aux2->setChecked(config.flagAux2EN != 0);
    update();
}

void CWingType::ShowConvenientMode(const GyroConfig& config) {
    m_convenientMode->setChecked(config.simpleMode != 0);
    update();
}

QSize CWingType::sizeHint() const {
    // The +1 turns QRect's inclusive edge into a size. For example, pictures ending at right 499
    // and bottom 399 ask for at least 520 by 420.
    const QRect pictures = m_pictures.extent();
    return QWidget::sizeHint().expandedTo(
        pictures.isEmpty()
            ? QSize()
            : QSize(pictures.right() + 1 + kPictureMargin, pictures.bottom() + 1 + kPictureMargin));
}

QSize CWingType::minimumSizeHint() const {
    const QRect pictures = m_pictures.extent();
    return QWidget::minimumSizeHint().expandedTo(
        pictures.isEmpty() ? QSize() : QSize(pictures.right() + 1, pictures.bottom() + 1));
}

void CWingType::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // This paints the page itself, beneath its child controls. Only the picture for m_selection is
    // drawn.
    m_pictures.Draw(painter, m_selection);
}

} // namespace telvo
