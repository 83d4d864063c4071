// SPDX-License-Identifier: GPL-3.0-or-later
// Prompts answered by the test: every message, question and file dialog is recorded instead of
// shown, questions take their answers from a list the test gives, and the file dialogs return
// the names the test sets (empty: the user cancels).
#pragma once

#include "pages/prompts.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace telvo::testing {

class RecordingPrompts : public IPrompts {
public:
    struct Shown {
        Icon icon;
        QString caption;
        QString text;
        QString detail;
    };
    struct FileAsk {
        QString defaultSuffix;
        QStringList nameFilters;
        QString folder;
    };

    void Message(Icon icon, const QString& caption, const QString& text,
                 const QString& detail) override {
        messages.push_back({icon, caption, text, detail});
    }
    QString SaveFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                         const QString& folder) override {
        saveAsks.push_back({defaultSuffix, nameFilters, folder});
        return saveAnswer;
    }
    QString OpenFileName(const QString& defaultSuffix, const QStringList& nameFilters,
                         const QString& folder) override {
        openAsks.push_back({defaultSuffix, nameFilters, folder});
        return openAnswer;
    }

    // A question the test did not give an answer for is a test failure: the pages never ask,
    // and the window asks only where the test expects it to.
    Answer Ask(const Question& question) override {
        questions.push_back(question);
        if (whileAsking) {
            whileAsking(); // what happens while the real box would be open
        }
        if (answers.empty()) {
            ADD_FAILURE() << "an unexpected question: " << question.text.toStdString();
            return Answer::Cancel;
        }
        const Answer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<Shown> messages;
    std::vector<Question> questions;
    std::vector<Answer> answers; // given in turn to the questions; none left: a test failure
    std::function<void()> whileAsking;
    std::vector<FileAsk> saveAsks;
    std::vector<FileAsk> openAsks;
    QString saveAnswer; // empty: the user cancels
    QString openAnswer;
};

} // namespace telvo::testing
