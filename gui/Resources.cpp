#include "gui/Resources.h"

#include <QtGlobal>

static void registerResources() { Q_INIT_RESOURCE(resources); }

void initToolResources()
{
    static const bool done = (registerResources(), true);
    (void)done;
}
