#pragma once
// Qt's own words in Chinese (the edit menu, the buttons of message boxes,
// the command-line parser's "用法" and its errors): Qt's translation
// qtbase_zh_CN.qm, shipped beside the program on Windows
// (translations\ in its folder), in the package's data folder on Linux,
// else Qt's own translations folder.
class QCoreApplication;

namespace qtwords {

// Loads the translation into `application` (for as long as it runs);
// false when no copy of it was found (Qt then speaks English).
bool load(QCoreApplication& application);

} // namespace qtwords
