// The automation document "PerformanceHistoryView.Document" (Interfaces/Slice/Kestling.ice, facet
// "IPerformanceStatisticsView"): the five methods, served on the GUI thread, each handed to the document.
// A launch shows the window and puts the program under user control. Ice stays out of this header.
#pragma once

#include <memory>

class CPSVMainFrame;
class CPerformanceStatisticsViewDoc;

namespace Ice
{
class Object;
}

std::shared_ptr<Ice::Object> MakeKestlingDocument(CPerformanceStatisticsViewDoc& doc, CPSVMainFrame& frame);
