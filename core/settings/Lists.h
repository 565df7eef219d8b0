#pragma once
#include <QStringList>

// The lists the main window and the settings dialog share, in their order:
// a stored index means the same entry in both.
const QStringList& securityQuestions();
const QStringList& quickSentences();
const QStringList& moodCaptions();
// The twenty sentences one of which the sentence box starts with.
const QStringList& defaultSentences();
