/* talvane_engine.h - the engine beneath every layer of admin_client: calls
 * on contexts of their own (many at once in one process), the read policy,
 * the value rules, the outcome of a call, the diagnosis of a server not
 * reached, and one operation over many servers.
 *
 * Conventions:
 * - Plain C functions, cdecl on 32-bit Windows, every name prefixed
 *   talvane_engine_. Result codes are the library's (talvane_admin.h).
 * - A context is a client of its own: its handle, timeout, count of failed
 *   opens and call memory. Calls on different contexts run at once and
 *   never wait for each other; calls on one context run one at a time.
 *   The library's 46 exports are not affected: they keep serialising the
 *   process's calls on their own lock.
 * - Every wait of a call on a context, the resolution of the server's name
 *   included, ends by the context's time limit when one is set.
 * - Text out-parameters take a buffer and its size in bytes; the text is
 *   cut to fit and always ends in NUL (when size > 0).
 */
#ifndef TALVANE_ENGINE_H
#define TALVANE_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "talvane_admin.h"

#if defined(_WIN32)
#define TALVANE_ENGINE_CALL __cdecl
#if defined(TALVANE_ENGINE_BUILDING)
#define TALVANE_ENGINE_API __declspec(dllexport)
#else
#define TALVANE_ENGINE_API
#endif
#else
#define TALVANE_ENGINE_CALL
#if defined(TALVANE_ENGINE_BUILDING)
#define TALVANE_ENGINE_API __attribute__((visibility("default")))
#else
#define TALVANE_ENGINE_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- contexts ---- */

typedef struct talvane_engine_context talvane_engine_context;

/* A new context (null when memory ran out); brings the network layer up. */
TALVANE_ENGINE_API talvane_engine_context* TALVANE_ENGINE_CALL talvane_engine_context_new(void);
/* Frees a context no call is running on; null does nothing. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_free(talvane_engine_context* context);
/* The portmapper's port for the context's calls: 0 means the runtime's
 * (111, or the environment's ONCRPC_PMAP_PORT). */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_set_pmap_port(talvane_engine_context* context, uint16_t port);
/* The most milliseconds one call on the context may take in all (its
 * connection, the version query of a gated call, the call itself); 0
 * leaves the library's own bounds. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_set_time_limit_ms(talvane_engine_context* context, int32_t milliseconds);
/* Nonzero: the context keeps its connection after a call that left it
 * whole, and its next call to the same server goes out on it (no port
 * look-up, no new connection); a call to another server, or a connection
 * found broken, opens anew. For a context that makes several calls of one
 * server in a short time, such as a probe. 0 (the default) closes the
 * connection after every call, as the exports do. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_keep_connection(talvane_engine_context* context, int32_t keep);
/* Above 0: the port that a connection's port look-up finds is kept for
 * `milliseconds`, and the context's later connections to that server, and
 * those of every other context that keeps ports, go to it without asking
 * the portmapper. A kept port that refuses the connection is looked up
 * again at once (nothing was sent); one on whose connection a call fails
 * is let go, so the next connection asks. For a process that calls the
 * same servers again and again, such as an exporter. 0 (the default)
 * asks the portmapper for every connection, as the exports do. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_keep_ports(talvane_engine_context* context, int32_t milliseconds);
/* Sends the requests of the named exports (at most 16) to `server` in one
 * write, ahead of their calls, on the context's kept connection (see
 * talvane_engine_context_keep_connection), opening it if need be. Each
 * later call on the context that makes the same request sends nothing and
 * takes the reply that request already brought; a call that asks anything
 * else drops the rest. For the exports that send one procedure, change
 * nothing on the server and take no argument but the server: a request
 * sent ahead is carried out even if its call never comes. Returns 0; the
 * code of a failed open or send (the calls then open anew); -128 for an
 * export that may not go ahead, more than 16, or a context that keeps no
 * connection, when nothing is sent. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_send_ahead(
    talvane_engine_context* context, const char* server, const char* const* exports, int32_t count);
/* Nonzero: the running call and every later one end at once, as timed out
 * (outcome `timeout`, or `unknown` for a write already sent), until it is
 * set back to 0. Safe from any thread and from a signal handler. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_context_cancel(talvane_engine_context* context, int32_t cancelled);

/* ---- calls on a context ----
 * talvane_engine_<Export>(context, the export's own arguments): the export
 * of talvane_admin.h, run on the context. Same arguments, codes and
 * contract as the export. */
/* TALVANE_ENGINE_REMOTE_CALLS(X): X(Export, (parameters), (arguments)) for
 * each remote export, from the program table. */
#include "talvane_engine_calls.h"

#define TALVANE_ENGINE_UNPAREN(...) __VA_ARGS__
#define TALVANE_ENGINE_DECLARE_CALL(name, params, args)                 \
  TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_##name( \
      talvane_engine_context* context, TALVANE_ENGINE_UNPAREN params);
TALVANE_ENGINE_REMOTE_CALLS(TALVANE_ENGINE_DECLARE_CALL)
#undef TALVANE_ENGINE_DECLARE_CALL

/* ---- the outcome of a call ---- */

enum {
  TALVANE_ENGINE_OK = 0,         /* the call returned 0 */
  TALVANE_ENGINE_FAILED = 1,     /* it returned the nonzero code it gave */
  TALVANE_ENGINE_TIMEOUT = 2,    /* its time ran out, and no write of it had gone out */
  TALVANE_ENGINE_UNKNOWN = 3,    /* a write went out and what became of it is not known */
  TALVANE_ENGINE_NOT_STARTED = 4 /* stopped before anything was sent */
};

/* The outcome of the context's last call, given the code it returned. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_last_outcome(const talvane_engine_context* context, int32_t code);
/* Nonzero when a request of the context's last call went out whole. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_last_sent(const talvane_engine_context* context);
/* Nonzero when the context's last call sent a write that went out whole. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_last_write_sent(const talvane_engine_context* context);
/* Nonzero when the context's last call ended because its time ran out (its
 * connection or its answer), whatever it had sent: a write so ended is
 * `unknown`, and timed out all the same. 0 for a call cancelled. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_last_timed_out(const talvane_engine_context* context);
/* "ok", "failed", "timeout", "unknown", "not-started"; "" for another value. */
TALVANE_ENGINE_API const char* TALVANE_ENGINE_CALL talvane_engine_outcome_word(int32_t outcome);
/* Nonzero for the codes that say the server was not reached (-180, -110). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_unreached(int32_t code);

/* The server's version, saying how the query went: 0 with *version stored,
 * or the code of a query that failed (nothing stored), where the version
 * exports would report version 1. `raw` nonzero keeps bit 28. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_server_version(
    talvane_engine_context* context, const char* server, int32_t raw, int32_t* version);

/* The RPC NULL procedure (0) of the admin program on `server`, on the
 * context (its portmapper port, time limit and cancel), bounded by TALVANE_ENGINE_NULL_CALL_MS
 * within them: 0 when it was answered; -180 when no connection was made
 * or the call failed, with *callStatus (may be null) the runtime's call
 * status (0 when no call was made). The outcome (talvane_engine_last_outcome)
 * tells a call that timed out. */
#define TALVANE_ENGINE_NULL_CALL_MS 10000
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_null_call(talvane_engine_context* context, const char* server, int32_t* callStatus);

/* ---- the read policy ----
 * A text or list that does not fit is asked again with more room: the
 * size the server reported, or twice the room, whichever is more, never
 * above the read's limit. */

enum {
  TALVANE_ENGINE_READ_TEXT = 0,      /* bytes of one text */
  TALVANE_ENGINE_READ_LIST = 1,      /* bytes of a task or subsystem list */
  TALVANE_ENGINE_READ_ENTRIES = 2,   /* entries of a rights, roles or ACL list */
  TALVANE_ENGINE_READ_REPLY_TEXT = 3 /* the reply text of a write, asked once */
};

/* The first room, the limit, and the most a caller may ask, of a kind of
 * read (0 for an unknown kind). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_first(int32_t kind);
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_limit(int32_t kind);
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_most(int32_t kind);
/* The code of a read stopped by its limit (-147). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_limit_code(void);
/* Nonzero when a read that failed with `code` is asked again (-147, -134). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_asks_again(int32_t code);
/* The room after `room` did not fit, the server having reported `reported`
 * (0: nothing): at least twice the room, never above `limit`; 0 when
 * `room` was the limit already. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_grown(int32_t room,
                                                                         int32_t reported,
                                                                         int32_t limit);

/* One attempt of a read: one call with `room` (bytes or entries; at least
 * 1). It returns the call's code and sets *reported to the size or count
 * the server reported (0: none) and *over to nonzero when the call
 * succeeded but what the server holds is beyond the room. */
typedef int32_t(TALVANE_ENGINE_CALL* talvane_engine_attempt)(void* user, int32_t room,
                                                             int32_t* reported, int32_t* over);

/* A read under the policy: attempts from `first` (0: the kind's) up to
 * `limit` (0: the kind's; at most the kind's most). Returns 0 when an
 * attempt fitted, its room in *fitted; a code the policy does not ask
 * again for, as the attempt gave it; or, at the limit, -147 with *needed
 * the size the server reported (0: not said), *fitted the last room and
 * *partial nonzero when that last attempt succeeded but was over (what it
 * read stands, cut). Output pointers may be null. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_read(int32_t kind, int32_t first, int32_t limit, talvane_engine_attempt attempt,
                    void* user, int32_t* fitted, int32_t* needed, int32_t* partial);

/* The room to advise after a read stopped at `needed`: the smallest room a
 * caller may give that holds it, or 0 when none may (beyond the kind's
 * most). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_read_advice(int32_t kind,
                                                                          int32_t needed);

/* ---- value rules ---- */

enum {
  TALVANE_ENGINE_INT32 = 0, /* int32_t parameters and fields */
  TALVANE_ENGINE_INT16 = 1, /* int16_t: the short option, getExclusive */
  TALVANE_ENGINE_UINT32 = 2 /* uint32_t lengths */
};
/* The range of a parameter type; 0 for an unknown type. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_int_range(int32_t type,
                                                                        int64_t* least,
                                                                        int64_t* most);
/* Whether `value` fits the parameter type: 0 when it does, else -1 with
 * the reason for `name` in `message` ("state: 4294967295 is not in the
 * range -2147483648 to 2147483647"). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_check_int(const char* name,
                                                                        int32_t type, int64_t value,
                                                                        char* message,
                                                                        uint32_t messageSize);

enum {
  TALVANE_ENGINE_NAME_RIGHT = 0,   /* RightEntry.name */
  TALVANE_ENGINE_NAME_ROLE = 1,    /* RoleEntry.name: may fill its 32 bytes */
  TALVANE_ENGINE_NAME_ROLE_EX = 2, /* RoleEntryEx.name: ends within its 64 bytes */
  TALVANE_ENGINE_NAME_TEXT = 3     /* a text argument (a task name, a command line) */
};
/* The most bytes a name of the kind may hold (its NUL not counted); 0 for
 * an unknown kind. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_name_most(int32_t kind);
/* Whether `length` bytes at `name` may be sent as a name of the kind: 0,
 * or -156 (too long) or -120 (an embedded NUL) with the reason in
 * `message`, naming `what`. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_check_name(const char* what, int32_t kind, const char* name, size_t length,
                          char* message, uint32_t messageSize);
/* Whether a packed list is text: valid UTF-8 with no control bytes but
 * TAB (between fields) and NUL, LF and CR (between entries). */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_list_is_text(const char* bytes,
                                                                           size_t length);

/* ---- diagnosis ---- */

/* Why `server` was not reached, found with probes of its own (name
 * resolution, the portmapper, the admin program's registration, its port;
 * never the failed call again), each bounded by a few seconds and all of
 * them by the context's time limit when one is set (a diagnosis cut by it
 * finds no cause), at the context's portmapper port. `timedOut`: the
 * caller's own time limit ended the call. Stores the cause (unresolved,
 * no-portmapper, not-registered, refused, no-answer), what was found, the
 * next step, and the port the words name. Returns 0, or -1 when no cause
 * was found. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_diagnose(talvane_engine_context* context, const char* server, int32_t timedOut,
                        char* cause, uint32_t causeSize, char* found, uint32_t foundSize,
                        char* next, uint32_t nextSize, int32_t* port);
/* The words of a cause for `server` and `port`, as talvane_engine_diagnose
 * gives them; `rigPort`: the port came from ONCRPC_PMAP_PORT. Returns 0,
 * or -1 for an unknown cause. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_describe(
    const char* cause, const char* server, int32_t port, int32_t timedOut, int32_t rigPort,
    char* found, uint32_t foundSize, char* next, uint32_t nextSize);

/* ---- one operation over many servers ---- */

typedef struct talvane_engine_fleet talvane_engine_fleet;

/* The operation for one server, run on an engine thread with a context of
 * that thread's own (its portmapper port and time limit set by the run).
 * Returns the server's code; must not throw or unwind. */
typedef int32_t(TALVANE_ENGINE_CALL* talvane_engine_fleet_operation)(
    void* user, talvane_engine_context* context, const char* server, size_t index);

/* The servers run at once unless the caller says otherwise, and the most
 * a run takes. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_parallel_default(void);
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_parallel_most(void);

/* Starts `operation` for each of `count` servers (copied), at most
 * `parallel` at once (at least 1, at most 1024; workers start as they pay:
 * as many as there are cores, twice as many each time all have waited
 * 5 ms with no server ending), each server's calls
 * bounded by `serverLimitMs` (0: none) and the whole run by `runLimitMs`
 * (0: none): a server not started by then is not-started, one running
 * then ends as timed out. Null when memory or threads ran out. */
TALVANE_ENGINE_API talvane_engine_fleet* TALVANE_ENGINE_CALL talvane_engine_fleet_start(
    const char* const* servers, size_t count, int32_t parallel, int32_t serverLimitMs,
    int32_t runLimitMs, uint16_t pmapPort, talvane_engine_fleet_operation operation, void* user);

/* The same for one export the run calls itself, with no operation of the
 * caller's: `exportName` names a remote export whose own arguments (after
 * server and reserved) are integers in and int32 pointers out. `inputs`
 * holds its integer arguments in order (`inputCount` of them, checked by
 * the caller against their C types); each server's outputs are kept for
 * talvane_engine_fleet_outputs. Null for an export of another shape, a
 * wrong count, or when memory or threads ran out. */
TALVANE_ENGINE_API talvane_engine_fleet* TALVANE_ENGINE_CALL
talvane_engine_fleet_start_export(const char* const* servers, size_t count, int32_t parallel,
                                  int32_t serverLimitMs, int32_t runLimitMs, uint16_t pmapPort,
                                  const char* exportName, const int64_t* inputs, size_t inputCount);

/* Nonzero when server `index`'s time ran out (its last call's, as
 * talvane_engine_last_timed_out says), once it was reported. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL
talvane_engine_fleet_timed_out(const talvane_engine_fleet* fleet, size_t index);

/* A run of talvane_engine_fleet_start_export: the outputs the export left
 * for server `index` (read them once it was reported), at most `room` of
 * them into `outputs`. Returns how many the export has, or -1 for another
 * run or index. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_outputs(
    const talvane_engine_fleet* fleet, size_t index, int32_t* outputs, size_t room);

/* The next server that ended, waiting at most `waitMs` (negative: until
 * one ends): 1 with its index, outcome, code (0 unless ok or failed),
 * whether a request of it went out, whether a write did, and its seconds;
 * 0 when none ended in the wait; -1 when every server was reported. Each
 * server is reported exactly once. Call from one thread. */
TALVANE_ENGINE_API int32_t TALVANE_ENGINE_CALL talvane_engine_fleet_next(
    talvane_engine_fleet* fleet, int32_t waitMs, size_t* index, int32_t* outcome, int32_t* code,
    int32_t* sent, int32_t* writeSent, double* seconds);

/* Servers so far: ended (reported or not), running, in all. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL talvane_engine_fleet_progress(
    const talvane_engine_fleet* fleet, size_t* ended, size_t* running, size_t* total);

/* Stops the run: no server starts any more (each is not-started), and the
 * calls running end at once (unknown where a request had gone out, else
 * not-started). Safe from any thread and from a signal handler. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL
talvane_engine_fleet_interrupt(talvane_engine_fleet* fleet);

/* Interrupts the run if it is still going, waits for its threads and frees
 * it. */
TALVANE_ENGINE_API void TALVANE_ENGINE_CALL talvane_engine_fleet_free(talvane_engine_fleet* fleet);

#ifdef __cplusplus
}
#endif

#endif /* TALVANE_ENGINE_H */
