// Trace probes: named static probe points that perf and bpftrace can switch on at run time.
// Each probe is a user-space static probe of provider "qx"; its first argument is the probe's
// keys text (for example "TopoNode behavior setter"), the values follow. An idle probe costs a
// no-op instruction. Without sys/sdt.h every macro compiles to nothing.
//
//   QX_PROBE(commit_start, "TopoNode commit");
//   QX_PROBE2(TopoType_get_implementor_found, "TopoType behavior implementor", name, code);
//
// Values must be integers or pointers (pass a std::string as .c_str()).
#pragma once

#if defined(__has_include)
#if __has_include(<sys/sdt.h>) && !defined(QX_PROBE_DISABLE)
#define QX_PROBE_HAVE_SDT 1
#endif
#endif

#ifdef QX_PROBE_HAVE_SDT
#include <sys/sdt.h>
#define QX_PROBE(name, keys) DTRACE_PROBE1(qx, name, keys)
#define QX_PROBE1(name, keys, a) DTRACE_PROBE2(qx, name, keys, a)
#define QX_PROBE2(name, keys, a, b) DTRACE_PROBE3(qx, name, keys, a, b)
#define QX_PROBE3(name, keys, a, b, c) DTRACE_PROBE4(qx, name, keys, a, b, c)
#define QX_PROBE4(name, keys, a, b, c, d) DTRACE_PROBE5(qx, name, keys, a, b, c, d)
#else
#define QX_PROBE(name, keys) ((void)0)
#define QX_PROBE1(name, keys, a) ((void)0)
#define QX_PROBE2(name, keys, a, b) ((void)0)
#define QX_PROBE3(name, keys, a, b, c) ((void)0)
#define QX_PROBE4(name, keys, a, b, c, d) ((void)0)
#endif
