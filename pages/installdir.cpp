// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/installdir.h"

#include "config/gyroconfig.h"
#include "pages/pagestyle.h"
#include "pages/prompts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdint>

namespace telvo {

namespace {

// All four mounting pictures share one point, so only the picture changes with the selection.
constexpr QPoint kPictureAt(50, 100);
constexpr int kPictureMargin = 20;

// Indexed by the stored value 0..3, which is also the button id and the index into m_buttons.
QList<CPicturePanel::Entry> MountingPictures() {
    return {{QStringLiteral("BITMAP_NOR_LEVEL.jpg"), kPictureAt},
            {QStringLiteral("BITMAP_REV_LEVEL.jpg"), kPictureAt},
            {QStringLiteral("BITMAP_NOR_VERTICAL.jpg"), kPictureAt},
            {QStringLiteral("BITMAP_REV_VERTICAL.jpg"), kPictureAt}};
}

} // namespace

CInstallDir::CInstallDir(GyroConfig& config, IPrompts& /*prompts*/, QWidget* parent)
    : QWidget(parent), m_config(config), m_pictures(MountingPictures()),
      m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("installDirPage"));
    ApplyPageBackground(this);

    // Place order from left to right; the value stored follows the place (the layout's control
    // ids run 1015, 1016, 1018, 1017).
    const QString captions[4] = {QStringLiteral("Level"), QStringLiteral("Buttom"),
                                 QStringLiteral("Right up"), QStringLiteral("Left up")};
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // value is at once the place from the left, the button id in m_group, the index into m_buttons
    // and the picture index.
    for (int value = 0; value < 4; ++value) {
        m_buttons[value] = new QRadioButton(captions[value], this);
        m_buttons[value]->setObjectName(QStringLiteral("installDir%1").arg(value));
        m_buttons[value]->setToolTip(
            SettingTip(QStringLiteral("How the gyro is mounted in the model: %1 (mounting %2); "
                                      "the picture shows it. Factory default: Level")
                           .arg(captions[value])
                           .arg(value)));
        m_group->addButton(m_buttons[value], value);
        row->addWidget(m_buttons[value], 1);
    }

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(60, 40, 60, 10);
    page->addLayout(row);
    page->addStretch(1);

    // A click stores the button's id as INSTALL_DIR, checks that button and repaints the picture,
    // and only then emits edited.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int value) {
        m_config.INSTALL_DIR = value;
        SetSelection(value);
        emit edited();
    });

    ShowInstallDir(m_config);
}

void CInstallDir::ShowInstallDir(const GyroConfig& config) {
    // Taken as unsigned, so negative values are outside as well.
    const uint32_t value = uint32_t(config.INSTALL_DIR);
    // For example, -1 converts to 4294967295, which is above 3, so the last selection stays.
    SetSelection(value <= 3 ? int(value) : m_selection);
}

// Callers pass only 0..3, because the value indexes m_buttons and picks the picture that
// paintEvent draws.
void CInstallDir::SetSelection(int selection) {
    m_selection = selection;
    m_buttons[selection]->setChecked(true);
    update();
}

// Adds 20 px to the right of and below the pictures' extent; with no pictures, an empty QSize
// leaves the default hint as it is.
QSize CInstallDir::sizeHint() const {
    const QRect pictures = m_pictures.extent();
    return QWidget::sizeHint().expandedTo(
        pictures.isEmpty()
            ? QSize()
            : QSize(pictures.right() + 1 + kPictureMargin, pictures.bottom() + 1 + kPictureMargin));
}

// Exactly the pictures' extent, without the margin.
QSize CInstallDir::minimumSizeHint() const {
    const QRect pictures = m_pictures.extent();
    return QWidget::minimumSizeHint().expandedTo(
        pictures.isEmpty() ? QSize() : QSize(pictures.right() + 1, pictures.bottom() + 1));
}

// Only the picture of the current selection is drawn here; the buttons paint themselves.
void CInstallDir::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_pictures.Draw(painter, m_selection);
}

} // namespace telvo
