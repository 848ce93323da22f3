// The live viewer's automation document "Wendle.Document" (Interfaces/Slice/Wendle.ice): the four launch
// methods, served on the GUI thread, each forwarded to the application. Ice stays out of this header.
#pragma once

#include <array>
#include <memory>
#include <string>

class CMainFrame;
class CWendleApp;

namespace Ice
{
class Object;
}

namespace Zephrin::Types
{
class Variant;
}

// The servant of the document's facet "IWendle".
std::shared_ptr<Ice::Object> MakeWendleDocument(CWendleApp& app, CMainFrame& frame);

// The four threshold names of a VARIANT holding a 1-D array of at least four BSTRs (elements 0 to 3); FALSE,
// with the names untouched, for anything else.
bool WendleThresholdNames(const std::shared_ptr<Zephrin::Types::Variant>& value,
                          std::array<std::string, 4>& names);

// The class registration of the document (ProgID "Wendle.Document", "Wendle.Document.1" with CurVer).
struct WendleDocumentClass
{
    static const char* ClsidText();
    static const char* ProgId();
};
