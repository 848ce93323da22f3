/*
 * Narrows a tree selection to one element type for the processors' own selections.
 */
#include "Client/Aldmoor/CmdProc.h"

void CCmdProc::CopyElementsOfType(const CHierarchyElementArray& source, CHierarchyElementArray& destination,
                                  DWORD type)
{
    // The clear runs before the copy, so source and destination must be different arrays.
    destination.clear();
    for (const CHierarchyElement& element : source)
        if (element.GetType() == type)
            destination.push_back(element);
}
