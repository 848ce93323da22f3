// Internal events of the central server to the event server, sent only when the calling thread's severity
// level (read_severity_level_action) is at least the event's severity number. Only the main thread reads the
// level; every other thread keeps -1 and sends none.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <string>

namespace zp::server
{
// Through slot 1 of the interface cache: ILogEvent::LogInternalEvent with the thread's token, the current
// UTC time, the UID, the text, the event type and the severity; in a frame, made after the outermost (S_OK),
// else the call's result (not acted on); S_FALSE: the level kept it back; E_UNEXPECTED: slot 1 is empty.
HRESULT log_internal_event(const std::string& text, int severity, LONG eventType, LONG uid);
// Through slot 1 of the interface cache, whatever the thread's level: an entry with the caller's token and
// date (DATE, UTC). For callers that keep a token and a date of their own (the event sinks' failure entries).
HRESULT write_internal_event(LONG token, double date, LONG uid, const std::string& text, LONG eventType,
                             int severity);
// Tests: every log_internal_event call is handed to the recorder first, whatever the level (null: none).
using InternalEventRecorder =
    std::function<void(const std::string& text, int severity, LONG eventType, LONG uid)>;
void set_internal_event_recorder(InternalEventRecorder recorder);
} // namespace zp::server
