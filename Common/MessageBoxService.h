// The door through which the common library shows message boxes. The client installs its UI service here;
// tests install a recorder. Without one, the text goes to stderr so that nothing is lost.
#pragma once

#include "Com/Types.h"

#include <string>

inline constexpr UINT MB_OK = 0x0000;
inline constexpr int IDOK = 1;

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows the text modally with the given style and help id; returns the button chosen (IDOK ...).
    virtual int MessageBox(const std::string& text, UINT type, UINT helpId) = 0;
};

// Installs the service (null: back to stderr). The caller keeps it alive until it installs another.
void SetMessageBoxService(IMessageBoxService* service);

// Shows a message box through the installed service; IDOK when there is none.
int ZPMessageBox(const std::string& text, UINT type, UINT helpId);
