#include "pages/linkedvaluectrl.h"

#include "config/gyroconfig.h"
#include "pages/prompts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <limits>

namespace telvo {

namespace {

constexpr qint64 kAccelerateAfterMs = 3000;
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

} // namespace

int LinkedMinimum(LinkedKind kind) {
    return kind == LinkedKind::Gain ? kGainMin : kAngleMin;
}
int LinkedMaximum(LinkedKind kind) {
    return kind == LinkedKind::Gain ? kGainMax : kAngleMax;
}

int PositionFromByte(LinkedKind kind, uint8_t stored) {
    return kind == LinkedKind::Gain ? int(stored) : AngleFromByte(stored);
}

uint8_t ByteFromPosition(LinkedKind kind, int position) {
    return kind == LinkedKind::Gain ? uint8_t(position & 0xFF) : ByteFromAngle(position);
}

QString LinkedWarning(LinkedKind kind) {
    return kind == LinkedKind::Gain
               ? QStringLiteral("Please enter the number range from 0 to 200")
               : QStringLiteral("Please enter the number range from -20 to 20");
}

int SpinStep(LinkedKind kind, qint64 heldMs) {
    if (heldMs < kAccelerateAfterMs) {
        return 1;
    }
    return kind == LinkedKind::Gain ? 30 : 5;
}

int WrapStep(int value, int delta, int minimum, int maximum) {
    // As the platform's wrapping up-down control: a step past one end continues from the other
    // end, so one above the maximum is the minimum.
    const int size = maximum - minimum + 1;
    int offset = (value - minimum + delta) % size;
    if (offset < 0) {
        offset += size;
    }
    return minimum + offset;
}

long long ParseLeadingInteger(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                     text[i] == u'\f' || text[i] == u'\v')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // strtol saturates at LONG_MAX and LONG_MIN.
    constexpr unsigned long long kCap =
        static_cast<unsigned long long>(std::numeric_limits<long>::max()) + 1;
    unsigned long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i].unicode() - u'0';
        value = value > (kCap - digit) / 10 ? kCap : value * 10 + digit;
    }
    if (negative) {
        return value >= kCap ? static_cast<long long>(std::numeric_limits<long>::min())
                             : -static_cast<long long>(value);
    }
    return static_cast<long long>(std::min(value, kCap - 1));
}

// ---------------------------------------------------------------------------------------------

CSpinControl::CSpinControl(QWidget* parent) : QWidget(parent) {
    m_elapsed.start();
    setFocusPolicy(Qt::NoFocus); // the arrow keys in the edit box step it
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_repeat.setSingleShot(false);
    connect(&m_repeat, &QTimer::timeout, this, &CSpinControl::Repeat);
}

QSize CSpinControl::sizeHint() const {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {std::max(14, extent), 22};
}

QSize CSpinControl::minimumSizeHint() const {
    return sizeHint();
}

void CSpinControl::setClock(std::function<qint64()> clock) {
    m_clock = std::move(clock);
}

qint64 CSpinControl::Now() const {
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void CSpinControl::StepUp() {
    emit stepRequested(+1, 0);
}
void CSpinControl::StepDown() {
    emit stepRequested(-1, 0);
}

void CSpinControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int half = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
    for (int i = 0; i < 2; ++i) {
        const int direction = i == 0 ? +1 : -1;
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halves[i];
        button.state |= m_pressed == direction ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(3, 2, -3, -2);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &painter, this);
    }
}

void CSpinControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = event->position().y() < height() / 2 ? +1 : -1;
    m_pressStart = Now();
    update();
    emit stepRequested(m_pressed, 0);
    m_repeat.start(kFirstRepeatMs);
}

void CSpinControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Release();
    }
}

void CSpinControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        Release();
    }
    QWidget::changeEvent(event);
}

void CSpinControl::Repeat() {
    if (m_pressed == 0) {
        m_repeat.stop();
        return;
    }
    m_repeat.setInterval(kRepeatMs);
    emit stepRequested(m_pressed, Now() - m_pressStart);
}

void CSpinControl::Release() {
    m_repeat.stop();
    m_pressed = 0;
    update();
}

// ---------------------------------------------------------------------------------------------

CLinkedValueCtrl::CLinkedValueCtrl(LinkedKind kind, uint8_t& element, IPrompts& prompts,
                                   const QString& name, const QString& accessibleRowName,
                                   QWidget* parent)
    : QWidget(parent), m_kind(kind), m_element(element), m_prompts(prompts),
      m_slider(new QSlider(Qt::Horizontal, this)), m_edit(new QLineEdit(this)),
      m_spin(new CSpinControl(this)) {
    m_elapsed.start();
    setObjectName(name);

    m_slider->setObjectName(name + QStringLiteral("_slider"));
    m_slider->setAccessibleName(accessibleRowName);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setTickInterval(1);
    m_slider->setRange(LinkedMinimum(kind), LinkedMaximum(kind));
    m_slider->setFocusPolicy(Qt::StrongFocus);
    m_slider->setMinimumWidth(120);

    m_edit->setObjectName(name + QStringLiteral("_edit"));
    m_edit->setAccessibleName(accessibleRowName + QStringLiteral(" value"));
    if (kind == LinkedKind::Gain) {
        // Digits only from the keyboard (and from a paste).
        m_edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    }
    const int editWidth = m_edit->fontMetrics().horizontalAdvance(QStringLiteral("-200")) + 16;
    m_edit->setFixedWidth(editWidth);
    m_edit->installEventFilter(this);

    m_spin->setObjectName(name + QStringLiteral("_spin"));
    m_spin->setAccessibleName(accessibleRowName);
    m_spin->setFixedHeight(m_edit->sizeHint().height());

    auto* unit =
        new QLabel(kind == LinkedKind::Gain ? QStringLiteral("%") : QStringLiteral("°"), this);
    unit->setObjectName(name + QStringLiteral("_unit"));

    const QStringList scale =
        kind == LinkedKind::Gain
            ? QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}
            : QStringList{QStringLiteral("-20°"), QStringLiteral("0"), QStringLiteral("20°")};
    auto* scaleRow = new QHBoxLayout;
    scaleRow->setContentsMargins(2, 0, 2, 0);
    const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(scale[i], this);
        label->setAlignment(aligns[i] | Qt::AlignTop);
        scaleRow->addWidget(label, 1);
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->addWidget(m_slider, 0, 0);
    grid->addItem(new QSpacerItem(6, 0, QSizePolicy::Fixed), 0, 1);
    grid->addWidget(m_edit, 0, 2);
    grid->addWidget(m_spin, 0, 3);
    grid->addItem(new QSpacerItem(4, 0, QSizePolicy::Fixed), 0, 4);
    grid->addWidget(unit, 0, 5);
    grid->addLayout(scaleRow, 1, 0);
    grid->setColumnStretch(0, 1);

    connect(m_slider, &QSlider::valueChanged, this, &CLinkedValueCtrl::OnSliderMoved);
    connect(m_edit, &QLineEdit::textChanged, this, &CLinkedValueCtrl::OnTextChanged);
    connect(m_spin, &CSpinControl::stepRequested, this, &CLinkedValueCtrl::OnStep);

    Show();
}

void CLinkedValueCtrl::setClock(std::function<qint64()> clock) {
    m_clock = clock;
    m_spin->setClock(std::move(clock));
}

qint64 CLinkedValueCtrl::Now() const {
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

int CLinkedValueCtrl::value() const {
    return m_slider->value();
}

void CLinkedValueCtrl::Show() {
    Show(m_element);
}

void CLinkedValueCtrl::Show(uint8_t stored) {
    m_showing = true;
    m_slider->setValue(PositionFromByte(m_kind, stored)); // the slider clamps
    SyncFromSlider(); // also when the position did not change: the record gets the clamped byte
    m_showing = false;
}

void CLinkedValueCtrl::OnSliderMoved(int) {
    SyncFromSlider();
    if (!m_showing) {
        emit edited();
    }
}

void CLinkedValueCtrl::SyncFromSlider() {
    const int position = m_slider->value();
    m_element = ByteFromPosition(m_kind, position);
    const QString text = QString::number(position);
    if (m_edit->text() == text) {
        return;
    }
    // Moving the caret to a fixed place on every rewrite would turn normal typing into wrong
    // numbers; the caret keeps its place counted from the end of the text.
    const int fromEnd = int(m_edit->text().size()) - m_edit->cursorPosition();
    m_rewriting = true;
    m_edit->setText(text);
    m_rewriting = false;
    m_edit->setCursorPosition(std::clamp(int(text.size()) - fromEnd, 0, int(text.size())));
}

void CLinkedValueCtrl::OnTextChanged(const QString& text) {
    if (m_rewriting) {
        return; // our own rewrite holds the slider's position already
    }
    const long long number = ParseLeadingInteger(text);
    const int minimum = LinkedMinimum(m_kind), maximum = LinkedMaximum(m_kind);
    const bool outside = number < minimum || number > maximum;
    if (outside) {
        m_prompts.Message(IPrompts::Icon::Warning, QStringLiteral("Tip"), LinkedWarning(m_kind));
    }
    const int position = int(std::clamp<long long>(number, minimum, maximum));
    if (position != m_slider->value()) {
        m_slider->setValue(position); // stores, rewrites the box and reports the edit
    } else if (outside) {
        SyncFromSlider(); // the slider stays at the end it already had: the box shows that end
    }
}

void CLinkedValueCtrl::OnStep(int direction, qint64 heldMs) {
    const int minimum = LinkedMinimum(m_kind), maximum = LinkedMaximum(m_kind);
    const int current =
        int(std::clamp<long long>(ParseLeadingInteger(m_edit->text()), minimum, maximum));
    const int next = WrapStep(current, direction * SpinStep(m_kind, heldMs), minimum, maximum);
    m_edit->setText(QString::number(next)); // on to the text-changed handling, as a buddy does
}

bool CLinkedValueCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (!key->isAutoRepeat()) {
                m_keyPressStart = Now();
            }
            OnStep(key->key() == Qt::Key_Up ? +1 : -1, Now() - m_keyPressStart);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace telvo
