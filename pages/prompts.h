// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes and file dialogs go through this one seam, so tests can answer them without a
// modal loop and check their text, caption and icon.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace telvo {

class IPrompts {
public:
    enum class Icon { Warning, Stop, Information };
    // A question before something at stake is thrown away: write first, go on without writing,
    // or leave everything as it is.
    enum class Answer { Write, Discard, Cancel };
    struct Question {
        QString caption;
        QString text;
        QString detail;       // shown below the text when not empty
        QString writeLabel;   // the button that answers Write; empty: not offered
        QString discardLabel; // the button that answers Discard; empty: not offered
        QString cancelLabel = QStringLiteral("Cancel");
    };
    virtual ~IPrompts() = default;
    // A box with one OK button. detail is shown below the text when not empty.
    virtual void Message(Icon icon, const QString& caption, const QString& text,
                         const QString& detail = {}) = 0;
    // Empty result: the user cancelled.
    virtual QString SaveFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                 const QString& folder) = 0;
    virtual QString OpenFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                 const QString& folder) = 0;
    // Closing the box in any other way (Escape, its close button) answers Cancel.
    virtual Answer Ask(const Question& question) = 0;
};

// The real boxes and dialogs (QMessageBox, QFileDialog).
class WidgetPrompts : public IPrompts {
public:
    explicit WidgetPrompts(QWidget* dialogParent = nullptr) : m_parent(dialogParent) {}
    void Message(Icon icon, const QString& caption, const QString& text,
                 const QString& detail = {}) override;
    QString SaveFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                         const QString& folder) override;
    QString OpenFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                         const QString& folder) override;
    Answer Ask(const Question& question) override;

private:
    QWidget* m_parent;
};

} // namespace telvo
