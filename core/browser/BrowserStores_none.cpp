// A build without SQLite (the Windows toolchain has none): the browsers'
// databases are not read; the pasted string and cookies.txt still are.
#include "core/browser/BrowserStores.h"

namespace browserstores {

bool databasesReadable() { return false; }

std::optional<QByteArray> desktopKeyringPassword(Browser) { return std::nullopt; }

Read readStore(const QString&, Browser, const QString&, const KeyringPassword&)
{
    return {{}, notReadableHere};
}

} // namespace browserstores
