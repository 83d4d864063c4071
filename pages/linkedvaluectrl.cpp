// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/linkedvaluectrl.h"

#include "config/gyroconfig.h"
#include "pages/pagestyle.h"
#include "pages/prompts.h"
#include "pages/wheelguard.h"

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
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace telvo {

namespace {

constexpr qint64 kAccelerateAfterMs = 3000;
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;
constexpr int kWheelNotch = 120; // eighths of a degree: one notch of a common mouse wheel

class QtRepeatTimer : public IRepeatTimer {
public:
    QtRepeatTimer() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire) {
                m_fire();
            }
        });
    }
    void Start(int delayMs, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(delayMs);
    }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// What the edit boxes take from the keyboard and from a paste: digits, and for an angle a minus
// sign before them. A lone minus is a number begun; letters never reach the box.
const QRegularExpression& TypedNumberPattern(LinkedKind kind) {
    static const QRegularExpression gain(QStringLiteral("[0-9]*"));
    static const QRegularExpression angle(QStringLiteral("-?[0-9]*"));
    return kind == LinkedKind::Gain ? gain : angle;
}

// A whole number as typed: the box shows the number that the record holds, so it stays as it is.
bool IsTypedNumber(const QString& text) {
    static const QRegularExpression number(
        QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    return number.match(text).hasMatch();
}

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

QString LinkedRangeText(LinkedKind kind) {
    return kind == LinkedKind::Gain ? QStringLiteral("0 to 200 %")
                                    : QStringLiteral("-20\u00B0 to +20\u00B0");
}

QString LinkedToolTip(LinkedKind kind, const QString& what, uint8_t factoryDefault) {
    const QString unit = kind == LinkedKind::Gain ? QStringLiteral(" %") : QStringLiteral("\u00B0");
    return SettingTip(
        QStringLiteral("%1: %2, in whole %3; factory default %4%5")
            .arg(what, LinkedRangeText(kind),
                 kind == LinkedKind::Gain ? QStringLiteral("percent") : QStringLiteral("degrees"))
            .arg(PositionFromByte(kind, factoryDefault))
            .arg(unit));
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

CSpinControl::CSpinControl(QWidget* parent)
    : QWidget(parent), m_repeat(std::make_unique<QtRepeatTimer>()) {
    m_elapsed.start();
    setFocusPolicy(Qt::NoFocus); // the arrow keys in the edit box step it
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

void CSpinControl::setRepeatTimer(std::unique_ptr<IRepeatTimer> timer) {
    m_repeat->Stop();
    m_repeat = std::move(timer);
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
    const int upperHalf = height() / 2; // in whole pixels, as paintEvent draws it
    m_pressed = event->position().y() < upperHalf ? +1 : -1;
    m_pressStart = Now();
    update();
    emit stepRequested(m_pressed, 0);
    m_repeat->Start(kFirstRepeatMs, [this] { Repeat(); });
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
        return;
    }
    m_repeat->Start(kRepeatMs, [this] { Repeat(); });
    emit stepRequested(m_pressed, Now() - m_pressStart);
}

void CSpinControl::Release() {
    m_repeat->Stop();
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
    m_edit->setValidator(new QRegularExpressionValidator(TypedNumberPattern(kind), m_edit));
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

    // The wheel steps the value in the edit box, and over the spin control, as the arrow keys
    // do; the guards, installed after this filter, let it through only while the box has the
    // keyboard focus (the slider: while the slider has it).
    m_spin->installEventFilter(this);
    TakeWheelOnlyWithFocus(m_slider);
    TakeWheelOnlyWithFocus(m_edit);
    TakeWheelOnlyWithFocus(m_spin, m_edit);

    Show();
}

void CLinkedValueCtrl::setClock(std::function<qint64()> clock) {
    m_clock = clock;
    m_spin->setClock(std::move(clock));
}

qint64 CLinkedValueCtrl::Now() const {
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void CLinkedValueCtrl::setToolTips(const QString& text) {
    for (QWidget* widget : {static_cast<QWidget*>(m_slider), static_cast<QWidget*>(m_edit),
                            static_cast<QWidget*>(m_spin)}) {
        widget->setToolTip(text);
    }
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
    if (m_keepTypedText || m_edit->text() == text) {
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
    // An empty box and a lone minus count as 0, as a number that has no digits does.
    const long long number = ParseLeadingInteger(text);
    const int minimum = LinkedMinimum(m_kind), maximum = LinkedMaximum(m_kind);
    const bool outside = number < minimum || number > maximum;
    if (outside) {
        m_prompts.Message(IPrompts::Icon::Warning, QStringLiteral("Tip"), LinkedWarning(m_kind));
    }
    // A number in range, or a minus that begins one, stays as typed: rewriting it while the user
    // types would change what the next keys make of it ("-" then "5" would give 5). Anything
    // else shows the number the record now holds.
    const bool keep = !outside && (IsTypedNumber(text) || text == QStringLiteral("-"));
    m_keepTypedText = keep;
    m_slider->setValue(int(std::clamp<long long>(number, minimum, maximum))); // stores it
    m_keepTypedText = false;
    if (!keep) {
        SyncFromSlider(); // also when the slider stayed where it was
    }
    if (text.isEmpty()) {
        m_edit->selectAll(); // the 0 that stands for the empty box goes with the next key
    }
}

void CLinkedValueCtrl::OnStep(int direction, qint64 heldMs) {
    const int minimum = LinkedMinimum(m_kind), maximum = LinkedMaximum(m_kind);
    const int current =
        int(std::clamp<long long>(ParseLeadingInteger(m_edit->text()), minimum, maximum));
    const int next = WrapStep(current, direction * SpinStep(m_kind, heldMs), minimum, maximum);
    m_edit->setText(QString::number(next)); // on to the text-changed handling, as a buddy does
}

void CLinkedValueCtrl::OnWheel(int angleDelta) {
    // Fine-grained wheels and touchpads send parts of a notch: a step per whole notch.
    m_wheelRemainder += angleDelta;
    while (std::abs(m_wheelRemainder) >= kWheelNotch) {
        const int direction = m_wheelRemainder > 0 ? +1 : -1;
        m_wheelRemainder -= direction * kWheelNotch;
        OnStep(direction, 0);
    }
}

bool CLinkedValueCtrl::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_edit || watched == m_spin) && event->type() == QEvent::Wheel) {
        const int turned = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (turned == 0) {
            return false; // a sideways wheel scrolls the page
        }
        OnWheel(turned);
        return true;
    }
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        // Leaving the box shows the number in its usual form ("-" and "05" become 0 and 5);
        // not while a message box or a menu only borrows the focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            SyncFromSlider();
        }
    }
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
