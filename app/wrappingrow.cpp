// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wrappingrow.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace telvo {

namespace {

// LinesFor counts this spacing before every group on the first line, the first group too, since
// the leading layout comes before it.
constexpr int kGroupSpacing = 6;
constexpr int kLineSpacing = 4;

} // namespace

CWrappingRow::CWrappingRow(QLayout* leading, const QList<QLayout*>& trailing, QWidget* parent)
    : QWidget(parent), m_column(new QVBoxLayout(this)), m_leading(leading), m_trailing(trailing) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kLineSpacing);
    // One line that holds every group, so the row starts unwrapped until its first resize.
    Lines oneLine{{}};
    for (int i = 0; i < m_trailing.size(); ++i) {
        oneLine.front().append(i);
    }
    Arrange(oneLine);
}

// Fills each line greedily. With a leading minimum of 100 and three groups 80 wide at width 300:
// 186, then 272, then 358 overflows, giving {{0,1},{2}}. A group wider than the width still gets a
// line of its own.
CWrappingRow::Lines CWrappingRow::LinesFor(int width) const {
    Lines lines{{}};
    int used = m_leading->minimumSize().width();
    for (int i = 0; i < m_trailing.size(); ++i) {
        const int groupWidth = m_trailing[i]->sizeHint().width();
        if (used + kGroupSpacing + groupWidth <= width) {
            used += kGroupSpacing + groupWidth;
            lines.back().append(i);
        } else {
            lines.append(QList<int>{i});
            used = groupWidth;
        }
    }
    return lines;
}

void CWrappingRow::Arrange(const Lines& lines) {
    // An unchanged split returns early, so resizes that keep the lines neither rebuild layouts nor
    // call updateGeometry.
    if (lines == m_lines) {
        return;
    }
    // Take the groups out of the old lines, then drop the lines.
    while (QLayoutItem* line = m_column->takeAt(0)) {
        if (QLayout* box = line->layout()) {
            while (QLayoutItem* item = box->takeAt(0)) {
                // Only the stretches are deleted. The group layouts are just taken out, so they
                // survive the line's deletion and can be added again.
                if (item->layout() == nullptr) {
                    delete item; // a stretch; the groups live on
                }
            }
        }
        delete line;
    }
    m_lines = lines;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        auto* line = new QHBoxLayout;
        line->setSpacing(kGroupSpacing);
        m_column->addLayout(line);
        if (number == 0) {
            // The leading layout's stretch factor takes the spare width, which pushes the groups
            // to the right, as the stretch does on later lines.
            line->addLayout(m_leading, 1);
        } else {
            line->addStretch(1);
        }
        for (int group : lines[number]) {
            line->addLayout(m_trailing[group]);
        }
    }
    updateGeometry(); // the window finds room for the lines
}

QSize CWrappingRow::sizeHint() const {
    int width = m_leading->sizeHint().width();
    for (const QLayout* group : m_trailing) {
        width += kGroupSpacing + group->sizeHint().width();
    }
    // The height comes from the column as Arrange last built it.
    return {width, m_column->sizeHint().height()};
}

QSize CWrappingRow::minimumSizeHint() const {
    int width = m_leading->minimumSize().width();
    for (const QLayout* group : m_trailing) {
        // Narrower than the widest group, that group could fit on no line.
        width = std::max(width, group->sizeHint().width());
    }
    return {width, m_column->minimumSize().height()};
}

void CWrappingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The split follows the new width from the event.
    Arrange(LinesFor(event->size().width()));
}

} // namespace telvo
