// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace telvo {

namespace {

// Maps the seam's icons onto the box's own: Stop shows as Critical. A value outside the three
// cases falls through to no icon.
QMessageBox::Icon BoxIcon(IPrompts::Icon icon) {
    switch (icon) {
    case IPrompts::Icon::Warning:
        return QMessageBox::Warning;
    case IPrompts::Icon::Stop:
        return QMessageBox::Critical;
    case IPrompts::Icon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// Shared by SaveFileName and OpenFileName; mode picks both the caption and the accept mode. An
// empty result means the dialog was cancelled or returned no file, which callers of IPrompts read
// as the user cancelling.
QString AskFileName(QWidget* parent, QFileDialog::AcceptMode mode, const QString& defaultSuffix,
                    const QStringList& nameFilters, const QString& folder) {
    QFileDialog dialog(parent,
                       mode == QFileDialog::AcceptSave ? QStringLiteral("Save As")
                                                       : QStringLiteral("Open"),
                       folder);
    dialog.setAcceptMode(mode);
    // The open dialog takes a typed name of a file that does not exist too: Load then says
    // why it cannot read it, and the record stays as it was.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilters(nameFilters);
    // Saving over an existing file asks first (the dialog's default, stated here on purpose).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    // Only the first selected path is returned, since the file mode takes a single name.
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

void WidgetPrompts::Message(Icon icon, const QString& caption, const QString& text,
                            const QString& detail) {
    // Modal: exec blocks until OK is pressed, with m_parent (possibly null) as owner.
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, m_parent);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
    }
    box.exec();
}

IPrompts::Answer WidgetPrompts::Ask(const Question& question) {
    QMessageBox box(QMessageBox::Warning, question.caption, question.text, QMessageBox::NoButton,
                    m_parent);
    if (!question.detail.isEmpty()) {
        box.setInformativeText(question.detail);
    }
    // The Write and Discard buttons exist only when their labels are given; the pointers stay null
    // otherwise.
    QAbstractButton* write = question.writeLabel.isEmpty()
                                 ? nullptr
                                 : box.addButton(question.writeLabel, QMessageBox::AcceptRole);
    QAbstractButton* discard =
        question.discardLabel.isEmpty()
            ? nullptr
            : box.addButton(question.discardLabel, QMessageBox::DestructiveRole);
    // Cancel is always added, so every question has a way out even when neither other label is
    // set.
    QPushButton* cancel = box.addButton(question.cancelLabel, QMessageBox::RejectRole);
    // Neither Return nor Escape writes to the gyro or throws anything away.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // The null checks matter: if clickedButton returns null and a button was never added, null
    // would equal null and wrongly answer Write or Discard.
    if (write != nullptr && box.clickedButton() == write) {
        return Answer::Write;
    }
    if (discard != nullptr && box.clickedButton() == discard) {
        return Answer::Discard;
    }
    return Answer::Cancel;
}

QString WidgetPrompts::SaveFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                    const QString& folder) {
    // Same dialog as OpenFileName; only the accept mode differs, which also asks before
    // overwriting.
    return AskFileName(m_parent, QFileDialog::AcceptSave, defaultSuffix, nameFilters, folder);
}

QString WidgetPrompts::OpenFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                    const QString& folder) {
    return AskFileName(m_parent, QFileDialog::AcceptOpen, defaultSuffix, nameFilters, folder);
}

} // namespace telvo
