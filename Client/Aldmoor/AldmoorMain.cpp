// Aldmoor, the main client.
#include "Client/Aldmoor/AldmoorApp.h"

#include "Registry/SiteFolder.h"

#include <QApplication>

// Runs the event loop only when InitInstance succeeds; ExitInstance runs either way and gives the
// process its exit status.
int main(int argc, char* argv[])
{
    zp::reg::UseCheckoutSite(argc, argv);
    QApplication qapp(argc, argv);
    int status = 1;
    {
        CAldmoorApp app;
        if (app.InitInstance(argc, argv))
            (void)qapp.exec();
        status = app.ExitInstance();
    }
    return status;
}
