// SPDX-License-Identifier: GPL-3.0-or-later
// The mark of a setting that is changed and not written: a dashed frame with a notched corner,
// drawn over a row's controls. It lies outside every layout and lets the mouse through, so
// showing it moves nothing and takes no click; it follows its row when the page lays out again.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace telvo {

class ChangeMark : public QWidget {
    Q_OBJECT
public:
    // area: the row's widgets, children of one parent; the mark frames all of them. Hidden until
    // shown.
    explicit ChangeMark(const QList<QWidget*>& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Place();

    QList<QPointer<QWidget>> m_area;
};

} // namespace telvo
