// The automation document "Fellgrave.Document" (Interfaces/Slice/Fellgrave.ice, facet "IFellgrave"): the
// three methods, served on the GUI thread, each handed to the document. A launch shows the window and puts
// the program under user control. Ice stays out of this header.
#pragma once

#include <memory>

class ZP_CEADoc;
class ZP_CEAMainFrame;

namespace Ice
{
class Object;
}

std::shared_ptr<Ice::Object> MakeFellgraveDocument(ZP_CEADoc& doc, ZP_CEAMainFrame& frame);
