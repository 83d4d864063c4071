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
    virtual ~IPrompts() = default;
    // A box with one OK button. detail is shown below the text when not empty.
    virtual void Message(Icon icon, const QString& caption, const QString& text,
                         const QString& detail = {}) = 0;
    // Empty result: the user cancelled.
    virtual QString SaveFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                 const QString& folder) = 0;
    virtual QString OpenFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                                 const QString& folder) = 0;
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

private:
    QWidget* m_parent;
};

} // namespace telvo
