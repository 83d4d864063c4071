// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/changemark.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace telvo {

namespace {

constexpr int kMargin = 3;    // the frame stands this far outside the row's widgets
constexpr int kNotch = 11;    // the filled corner, top left
const QColor kInk(150, 0, 0); // dark red; the shape, not the colour, carries the meaning

} // namespace

ChangeMark::ChangeMark(const QList<QWidget*>& area)
    : QWidget(area.isEmpty() ? nullptr : area.first()->parentWidget()) {
    // Mouse events pass through to the controls underneath the frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a system background, only the painted frame and notch cover the row.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* widget : area) {
        // QPointer turns to null when a widget is deleted, so Place skips it rather than touching
        // freed memory.
        m_area.append(widget);
        // Moves, resizes, shows and hides of any framed widget reach eventFilter and re-place the
        // mark.
        widget->installEventFilter(this);
    }
    hide();
    Place();
}

bool ChangeMark::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        Place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ChangeMark::Place() {
    QRect united;
    for (const QPointer<QWidget>& widget : m_area) {
        if (widget && !widget->isHidden()) {
            // Only visible widgets count. A widget at (10, 20) of 100×24 and one at (120, 20) of
            // 60×24 unite to x 10–179, y 20–43; the margin then makes x 7, y 17, 176×30.
            united = united.united(widget->geometry());
        }
    }
    setGeometry(united.adjusted(-kMargin, -kMargin, kMargin, kMargin));
    // Raising keeps the mark above siblings that were created after it.
    raise();
}

void ChangeMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kInk, 2, Qt::DashLine);
    painter.setPen(pen);
    // Insetting by 1 pixel keeps the 2-pixel pen from being clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    QPainterPath notch;
    // The notch is a right triangle with 11-pixel legs along the top and left edges.
    notch.moveTo(0, 0);
    notch.lineTo(kNotch, 0);
    notch.lineTo(0, kNotch);
    notch.closeSubpath();
    painter.fillPath(notch, kInk);
}

} // namespace telvo
