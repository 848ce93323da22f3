// The automation document "Report.Document" (Interfaces/Slice/Carrowmoss.ice, facet "IReportDocument"): the
// 17 methods, served on the GUI thread, each handed to the report document or its view. Ice stays out of
// this header.
#pragma once

#include <memory>

namespace Ice
{
class Object;
}

namespace carrowmoss
{
class CReportDoc;
class CReportView;

std::shared_ptr<Ice::Object> MakeReportDocument(CReportDoc& doc, CReportView& view);
} // namespace carrowmoss
