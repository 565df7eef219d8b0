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
    {
        DemoTool tool(QString::fromStdString(sim.base()), dir);
        tool.window->show();
        loginThroughWindow(tool, sim, true);
        QApplication::processEvents();
        if (!tool.window->grab().save(QString::fromLocal8Bit(argv[1])))
            return 1;
    }
    sim.stop();
    return 0;
}
