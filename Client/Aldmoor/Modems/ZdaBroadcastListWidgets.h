// The list control of the broadcast lists with its header clicks, double click and context menu wired to
// a CZdaBroadcastList. GUI thread.
#pragma once

#include <functional>

class CListCtrlEx;
class CZdaBroadcastList;
class QWidget;

// The list (1434) with header clicks sorting (with toggle), selection changes, double click (Edit when
// allowed) and the context menu (mouse position, or from the keyboard 5 pixels into the owner's client
// area).
CListCtrlEx* MakeZdaBroadcastListCtrl(QWidget* owner, const std::function<CZdaBroadcastList*()>& core);
