// The analyzer's pass-through methods in one table: each row makes the port's element operation, the
// manager's method with its transaction label and the remote method. A row is
//   X(method, operation, driver method, argument kind, argument type, port check, failure aborts)
// with the kind None (no argument), In (one value, converted to the driver's type: a 32-bit detector,
// RBW or VBW code passes its low 16 bits) or Out (a pointer the driver writes). The connect, check,
// disconnect and read have their own steps and are not rows.
#pragma once

namespace zp::server
{
// A row's driver call: each value converted to the driver's parameter type (a 32-bit code keeps its low
// 16 bits).
template <class I, class R, class... D, class... V>
R invoke_analyzer_row(I& driver, R (I::*method)(D...), V... values)
{
    return (driver.*method)(static_cast<D>(values)...);
}
} // namespace zp::server

#define ZP_ANALYZER_METHODS(X)                                                                               \
    X(SAGetConfig, sa_get_config, GetConfig, Out, JBN1SAConfigStc, true, false)                              \
    X(SAHaltMultTrace, sa_halt_mult_trace, HaltMultTrace, None, void, false, true)                           \
    X(SAReqMultTrace, sa_req_mult_trace, ReqMultTrace, In, ULONG, true, true)                                \
    X(SAReqSnglTrace, sa_req_sngl_trace, ReqSnglTrace, None, void, true, true)                               \
    X(SAPutCenterFreq, sa_put_center_freq, PutCenterFreq, In, double, true, true)                            \
    X(SAPutDetMode, sa_put_det_mode, PutDetMode, In, LONG, true, true)                                       \
    X(SAPutDwellTime, sa_put_dwell_time, PutDwellTime, In, ULONG, true, true)                                \
    X(SAPutFreqSpan, sa_put_freq_span, PutFreqSpan, In, double, true, true)                                  \
    X(SAPutStartFreq, sa_put_start_freq, PutStartFreq, In, double, true, true)                               \
    X(SAPutStopFreq, sa_put_stop_freq, PutStopFreq, In, double, true, true)                                  \
    X(SAPutRBW, sa_put_rbw, PutRBW, In, LONG, true, true)                                                    \
    X(SAPutVBW, sa_put_vbw, PutVBW, In, LONG, true, true)                                                    \
    X(SAPutTraceMode, sa_put_trace_mode, PutTraceMode, In, SHORT, true, true)                                \
    X(SAGetTraceMode, sa_get_trace_mode, GetTraceMode, Out, SHORT, true, false)                              \
    X(SAGetCenterFreq, sa_get_center_freq, GetCenterFreq, Out, double, true, false)                          \
    X(SAGetFreqSpan, sa_get_freq_span, GetFreqSpan, Out, double, true, false)                                \
    X(SAGetStartFreq, sa_get_start_freq, GetStartFreq, Out, double, true, false)                             \
    X(SAGetStopFreq, sa_get_stop_freq, GetStopFreq, Out, double, true, false)                                \
    X(SAGetRBW, sa_get_rbw, GetRBW, Out, SHORT, true, false)                                                 \
    X(SAGetVBW, sa_get_vbw, GetVBW, Out, SHORT, true, false)                                                 \
    X(SAGetDetMode, sa_get_det_mode, GetDetMode, Out, SHORT, true, false)                                    \
    X(SAGetDwellTime, sa_get_dwell_time, GetDwellTime, Out, ULONG, true, false)                              \
    X(SAPutTrigMode, sa_put_trig_mode, PutTrigMode, In, SHORT, true, true)                                   \
    X(SAGetTrigMode, sa_get_trig_mode, GetTrigMode, Out, SHORT, true, false)                                 \
    X(SAPutTrigLevel, sa_put_trig_level, PutTrigLevel, In, double, true, true)                               \
    X(SAGetTrigLevel, sa_get_trig_level, GetTrigLevel, Out, double, true, false)                             \
    X(SAPutTrigDelay, sa_put_trig_delay, PutTrigDelay, In, ULONG, true, true)                                \
    X(SAGetTrigDelay, sa_get_trig_delay, GetTrigDelay, Out, ULONG, true, false)                              \
    X(SAPutTimeSpan, sa_put_time_span, PutTimeSpan, In, ULONG, true, true)                                   \
    X(SAGetTimeSpan, sa_get_time_span, GetTimeSpan, Out, ULONG, true, false)                                 \
    X(SAAbortSnglTrace, sa_abort_sngl_trace, AbortSnglTrace, None, void, true, true)                         \
    X(SAPutRefLevel, sa_put_ref_level, PutRefLevel, In, double, true, true)

// The further parameter of a row's operation, by kind (with its leading comma).
#define ZP_ANALYZER_PARAM_None(T)
#define ZP_ANALYZER_PARAM_In(T) , T value
#define ZP_ANALYZER_PARAM_Out(T) , T* value
#define ZP_ANALYZER_PARAM(kind, T) ZP_ANALYZER_PARAM_##kind(T)
// The row's further argument as a call passes it on (with its leading comma).
#define ZP_ANALYZER_ARG_None
#define ZP_ANALYZER_ARG_In , value
#define ZP_ANALYZER_ARG_Out , value
#define ZP_ANALYZER_ARG(kind) ZP_ANALYZER_ARG_##kind
