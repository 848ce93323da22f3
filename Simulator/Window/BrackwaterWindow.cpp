#include "Simulator/Window/BrackwaterWindow.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/Window/CBrackwaterView.h"
#include "Simulator/Window/CMainFrame.h"

#include <QApplication>

int RunBrackwaterWindow(int& argc, char** argv, const SimSettings& settings, const std::string& document,
                        bool bBoot)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brackwater"));
    CBrackwaterApp app(settings);
    CMainFrame frame(app);
    // A document that cannot be opened has shown its message; the window starts with a new one.
    if (document.empty() || !frame.OpenDocumentFile(document))
        frame.OnFileNew();
    frame.setGeometry(75, 75, 645, 400);
    frame.show();
    if (bBoot)
        frame.View().OnBoot();
    return qtApp.exec();
}
