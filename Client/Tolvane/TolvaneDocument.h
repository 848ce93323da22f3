// The analyzer's automation document "DemodAnalyzer.Document" (Interfaces/Slice/Tolvane.ice, facet
// "IDemodAnalyzer"): the five methods in dispatch order, served on the GUI thread and forwarded to the
// document. A launch shows the window first, and the program is under user control from then on; the wait
// cursor stays while a launch runs. Ice stays out of this header.
#pragma once

#include "Common/RegUpdater.h"

#include <memory>

class CDemodAnalyzerDoc;
class CMainFrame;

namespace Ice
{
class Object;
}
namespace zp::com
{
struct ClassRegistration;
}

std::shared_ptr<Ice::Object> MakeTolvaneDocument(CDemodAnalyzerDoc& doc, CMainFrame& frame);

// The class registration: ProgID "DemodAnalyzer.Document" ("DemodAnalyzer.Document.1" with CurVer), class
// id {DCB02BBC-5212-43A2-B12F-6FF010810867}.
zp::com::ClassRegistration TolvaneRegistration();

// The settings migration: "All Versions" from "v2.4" or "v2.3" once.
class CDemodRegUpdater final : public CRegUpdater
{
public:
    using CRegUpdater::CRegUpdater;
    // Never consulted by the migration.
    BOOL IsKnownVersionKey(const std::string&) const override { return FALSE; }
};
