// The 3D view's automation document "Wendle3D.Document" (Interfaces/Slice/Wendle3D.ice): the three methods,
// served on the GUI thread, each forwarded to the application. Ice stays out of this header.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CWendle3DApp;

namespace Ice
{
class Object;
}

namespace Zephrin::Types
{
class Variant;
}

// The servant of the document's facet "IWendle3D".
std::shared_ptr<Ice::Object> MakeWendle3DDocument(CWendle3DApp& app, CMainFrame& frame);

// The elements of a 1-D array VARIANT: texts of a BSTR array, numbers of an integer array. Anything else
// (a scalar, another element type, a short element list) gives what it holds of that kind, possibly nothing.
std::vector<std::string> Wendle3DTexts(const std::shared_ptr<Zephrin::Types::Variant>& value);
std::vector<long> Wendle3DNumbers(const std::shared_ptr<Zephrin::Types::Variant>& value);

struct Wendle3DDocumentClass
{
    static const char* ClsidText();
    static const char* ProgId();
};
