// Logs the demo member in through the main window against an in-process
// simulated forum and saves a picture of the window.
#include "bench/DemoForum.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    forumsim::ForumSim sim;
    sim.start(0);
    QTemporaryDir dir;
    pointAtForum(sim, dir);
    {
        TForm1 form;
        form.show();
        loginThroughWindow(form, sim, true);
        QApplication::processEvents();
        if (!form.grab().save(QString::fromLocal8Bit(argv[1])))
            return 1;
    }
    CookieStore::resetShared();
    sim.stop();
    return 0;
}
