// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/acccal.h"

#include "pages/pagestyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvo {

namespace {

// Number of calibration steps, one per entry of CalibrationPictures; Previous and Next wrap around
// it, so Previous from step 0 goes to 5 and Next from step 5 goes to 0.
constexpr int kSteps = 6;
constexpr int kPictureMargin = 10; // between the lowest picture and the prompt
constexpr int kOuterMargin = 12;
constexpr int kSpacing = 6;

// One picture per step, indexed by step: up, down, left, right, forward, back. Five share the
// point (200, 200) and the back picture sits lower at (200, 230); pictureOrigin repeats these
// points, so the two must change together.
QList<CPicturePanel::Entry> CalibrationPictures() {
    const QPoint at(200, 200);
    return {{QStringLiteral("BITMAP_UP.jpg"), at},
            {QStringLiteral("BITMAP_DOWN.jpg"), at},
            {QStringLiteral("BITMAP_LEFT.jpg"), at},
            {QStringLiteral("BITMAP_RIGHT.jpg"), at},
            {QStringLiteral("BITMAP_FORWARD.jpg"), at},
            {QStringLiteral("BITMAP_BACK.jpg"), {200, 230}}};
}

} // namespace

CAccCal::CAccCal(QWidget* parent) : QWidget(parent), m_pictures(CalibrationPictures()) {
    setObjectName(QStringLiteral("calibrationPage"));
    ApplyPageBackground(this);

    auto* readings = new QHBoxLayout;
    readings->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Accelerometer (g) ") + QChar(kFullWidthColon), this);
    readings->addWidget(title);
    const char* axes[4] = {"X", "Y", "Z", "Mod"};
    const char* names[4] = {"accX", "accY", "accZ", "accMod"};
    // One axis label and one read-only, disabled box per reading, in the order X, Y, Z, Mod in
    // which ShowReadings fills them. There are 4 px before X and 28 px before each later axis.
    for (int i = 0; i < 4; ++i) {
        readings->addSpacing(i == 0 ? 4 : 28);
        auto* axis = new QLabel(QString::fromLatin1(axes[i]), this);
        readings->addWidget(axis);
        m_readings[i] = new QLineEdit(this);
        m_readings[i]->setObjectName(QString::fromLatin1(names[i]));
        m_readings[i]->setAccessibleName(QStringLiteral("Accelerometer ") +
                                         QString::fromLatin1(axes[i]));
        m_readings[i]->setAlignment(Qt::AlignCenter);
        m_readings[i]->setReadOnly(true);
        m_readings[i]->setEnabled(false);
        // The width is the text "-00.000" plus 14 px, so a signed reading with two integer digits
        // and three decimals fits and the box keeps one width as values change.
        m_readings[i]->setFixedWidth(
            m_readings[i]->fontMetrics().horizontalAdvance(QStringLiteral("-00.000")) + 14);
        axis->setBuddy(m_readings[i]);
        readings->addWidget(m_readings[i]);
    }
    readings->addStretch(1);

    auto* instruction = new QLabel(QStringLiteral("Please place Telvo according to the following "
                                                  "pictures and in static, then click calibration "
                                                  "button "),
                                   this);
    instruction->setObjectName(QStringLiteral("calInstruction"));

    // The prompt is a real label, so it survives repaints: it stays until Previous or Next.
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("calPrompt"));
    QFont promptFont = m_prompt->font();
    promptFont.setPixelSize(18);
    promptFont.setWeight(QFont::Normal);
    m_prompt->setFont(promptFont);
    QPalette promptPalette = m_prompt->palette();
    promptPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_prompt->setPalette(promptPalette);
    // Reserving one line of the prompt font keeps the layout still when the prompt goes from empty
    // to text and back.
    m_prompt->setMinimumHeight(QFontMetrics(promptFont).height());

    m_previous = new QPushButton(QStringLiteral("Previous"), this);
    m_previous->setObjectName(QStringLiteral("calPrevious"));
    m_calibrate = new QPushButton(QStringLiteral("Calibration"), this);
    m_calibrate->setObjectName(QStringLiteral("calCalibrate"));
    m_calibrate->setEnabled(false); // no port is open yet; the window enables it
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("calNext"));
    for (QPushButton* button : {m_previous, m_calibrate, m_next}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(button->sizeHint().width() + 12);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(3);
    buttons->addWidget(m_previous);
    buttons->addStretch(2);
    buttons->addWidget(m_calibrate);
    buttons->addStretch(2);
    buttons->addWidget(m_next);
    buttons->addStretch(3);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(40, 30, 20, kOuterMargin);
    page->setSpacing(kSpacing);
    page->addLayout(readings);
    page->addSpacing(40);
    page->addWidget(instruction);
    page->addStretch(1); // the pictures are drawn here, at their fixed points
    page->addWidget(m_prompt);
    page->addLayout(buttons);

    connect(m_previous, &QPushButton::clicked, this, &CAccCal::Previous);
    connect(m_next, &QPushButton::clicked, this, &CAccCal::Next);
    connect(m_calibrate, &QPushButton::clicked, this, &CAccCal::Calibrate);

    ShowReadings(0, 0, 0, 0);
}

void CAccCal::ShowReadings(float x, float y, float z, float mod) {
    const float values[4] = {x, y, z, mod};
    for (int i = 0; i < 4; ++i) {
        // For example, x = -0.98765 is shown as -0.988; the float is widened to double for the
        // varargs call.
        m_readings[i]->setText(QString::asprintf("%.3f", double(values[i])));
    }
}

QString CAccCal::prompt() const {
    return m_prompt->text();
}

QPoint CAccCal::pictureOrigin() const {
    // Must match the points given in CalibrationPictures: step 5 (back) at (200, 230), every other
    // step at (200, 200).
    return m_step == 5 ? QPoint(200, 230) : QPoint(200, 200);
}

void CAccCal::Previous() {
    SetStep(m_step - 1 < 0 ? kSteps - 1 : m_step - 1);
}

void CAccCal::Next() {
    SetStep(m_step + 1 >= kSteps ? 0 : m_step + 1);
}

// Clearing the prompt here is what removes the Calibrating message, so it lasts from Calibrate
// until Previous or Next; update() repaints so the new step's picture appears.
void CAccCal::SetStep(int step) {
    m_step = step;
    m_prompt->clear();
    update();
}

// The step is not advanced: the command is requested for the current m_step, and moving on is left
// to Next, which also clears this prompt.
void CAccCal::Calibrate() {
    m_prompt->setText(
        QStringLiteral("Calibrating, after the yellow light of Telvo flashes, click Next"));
    emit calibrationRequested(m_step);
}

// Height of everything below the picture area: the prompt's reserved line, the layout spacing
// between prompt and buttons, the tallest button and the bottom margin.
int CAccCal::BottomRowHeight() const {
    const int buttonHeight =
        std::max({m_previous->sizeHint().height(), m_calibrate->sizeHint().height(),
                  m_next->sizeHint().height()});
    return m_prompt->minimumHeight() + kSpacing + buttonHeight + kOuterMargin;
}

// Widens the default hint to hold the pictures plus 40 px on the right, and below them
// kPictureMargin, the spacing before the prompt and the bottom row. For example, pictures ending
// at bottom 399 ask for 400 + 10 + 6 + BottomRowHeight() px. With no pictures the plain QWidget
// hint is used.
QSize CAccCal::sizeHint() const {
    const QRect pictures = m_pictures.extent();
    if (pictures.isEmpty()) {
        return QWidget::sizeHint();
    }
    return QWidget::sizeHint().expandedTo(
        QSize(pictures.right() + 1 + 40,
              pictures.bottom() + 1 + kPictureMargin + kSpacing + BottomRowHeight()));
}

// Like sizeHint but without the 40 px on the right and the kPictureMargin gap, so the pictures
// still just fit.
QSize CAccCal::minimumSizeHint() const {
    const QRect pictures = m_pictures.extent();
    if (pictures.isEmpty()) {
        return QWidget::minimumSizeHint();
    }
    return QWidget::minimumSizeHint().expandedTo(
        QSize(pictures.right() + 1, pictures.bottom() + 1 + kSpacing + BottomRowHeight()));
}

// The background is filled first, and the picture panel then draws the current step's picture over
// it at its fixed point.
void CAccCal::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PageBackground());
    m_pictures.Draw(painter, m_step);
}

} // namespace telvo
