// SPDX-License-Identifier: GPL-3.0-or-later
// The window's bottom row: the status line at the left and groups of controls at the right, on
// one line while the window is wide enough for all of them. In a narrower window the groups that
// no longer fit move to the next line, in order, each line keeping its groups at the right, so
// every control stays whole and visible.
#pragma once

#include <QList>
#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace telvo {

class CWrappingRow : public QWidget {
    Q_OBJECT
public:
    // leading stands at the left of the first line; the trailing groups follow it at the right,
    // in order. The row becomes the parent of the groups' widgets.
    CWrappingRow(QLayout* leading, const QList<QLayout*>& trailing, QWidget* parent = nullptr);

    int lineCount() const { return int(m_lines.size()); }
    // As wide as one line of all the groups; as tall as the lines it has at its present width.
    QSize sizeHint() const override;
    // As narrow as the widest group; as tall as the lines it has at its present width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The trailing groups (by index) on each line; the leading group opens the first line.
    using Lines = QList<QList<int>>;
    Lines LinesFor(int width) const;
    void Arrange(const Lines& lines);

    QVBoxLayout* m_column;
    QLayout* m_leading;
    QList<QLayout*> m_trailing;
    Lines m_lines;
};

} // namespace telvo
