/*
 * Keeps one process-wide service pointer in an atomic; a message box loads it once, so the null
 * test and the call use the same pointer.
 */
#include "Common/MessageBoxService.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<IMessageBoxService*> g_service{nullptr};
}

void SetMessageBoxService(IMessageBoxService* service)
{
    g_service.store(service);
}

int ZPMessageBox(const std::string& text, UINT type, UINT helpId)
{
    if (IMessageBoxService* service = g_service.load())
        return service->MessageBox(text, type, helpId);
    std::fprintf(stderr, "%s\n", text.c_str());
    return IDOK;
}
