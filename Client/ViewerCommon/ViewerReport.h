// The viewers' hand-over of a report to the report program: its automation document "Report.Document"
// (Interfaces/Slice/Carrowmoss.ice), filled record by record and then published (preview) or printed. The
// viewer detaches from the document at the end without releasing it, so that the report program keeps the
// report on its own. A report whose document could not be created takes every call and does nothing; the
// results are the document's and are not read by the viewers. Ice stays out of this header. GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <initializer_list>
#include <memory>
#include <string>

class IViewerReport
{
public:
    virtual ~IViewerReport() = default;
    virtual BOOL InitReport() = 0;
    virtual void AddTitle(const std::string& title) = 0;
    virtual BOOL AddHeader(const std::string& text) = 0;
    virtual BOOL AddFooter(const std::string& text) = 0;
    virtual BOOL StartTable() = 0;
    virtual BOOL StartRow() = 0;
    virtual BOOL AddCell(const std::string& text) = 0;
    virtual BOOL EndRow() = 0;
    virtual BOOL EndTable() = 0;
    virtual BOOL AddTextBlock(const std::string& text) = 0;
    // The path of an image file that the report program reads when it merges (and then deletes, when it
    // lies in the user's temporary folder).
    virtual BOOL AddImage(const std::string& path) = 0;
    virtual BOOL EndData() = 0;
    virtual BOOL PublishReport(short templateNumber) = 0;
    virtual void JustPrint(short templateNumber) = 0;
    // Lets go of the document without releasing it.
    virtual void Detach() = 0;
    // A document is attached; the last call's failure (the creation's, when none is).
    virtual bool IsAttached() const = 0;
    virtual HRESULT LastError() const = 0;
};

// A new document of the report program (progId "Report.Document" unless told); an object that does nothing
// when the program could not be started.
std::unique_ptr<IViewerReport> CreateViewerReport(const std::string& progId = "Report.Document");

// A table of one row per entry: StartTable, per row StartRow, the cells, EndRow, then EndTable.
void ViewerReportTable(IViewerReport& report, std::initializer_list<std::initializer_list<std::string>> rows);
