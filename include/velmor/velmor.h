/*
 * velmor.h - the C interface of the Velmor conversational engine.
 *
 * Conventions that hold for every export below:
 *  1. Texts are NUL-terminated 8-bit strings (the engine works in the
 *     Windows-1252 code page when it folds letter case).
 *  2. A null pointer passed as a text reads as the empty text.
 *  3. No export reports an error, throws or aborts; names that match nothing
 *     make an operation do nothing.
 *  4. Locks. These exports work on one brain (the classic brain; hosts that
 *     need more use velmor_brain.h, where each brain has its own lock). Every
 *     export holds one library-wide recursive lock for its whole duration, so
 *     calls from several threads are serialised. That lock is also the
 *     classic brain's own lock: its volition timer holds it while it ticks,
 *     so an export and a tick never wait for each other in opposite orders.
 *     Brains of velmor_brain.h never take it.
 *
 *     THE LOCK RULE. The callback runs while the library holds its lock (on
 *     the thread inside an export, or on the timer's thread during a tick).
 *     It may call back into the library. It must never wait for a lock that
 *     another host thread holds while calling the library: that thread waits
 *     for the library's lock, the callback for the host's, and both wait for
 *     ever. Example: a host that holds its UI mutex while it calls
 *     RequestResponseFor, with a callback that takes the same mutex to show
 *     volition output, deadlocks on the first tick that comes during such a
 *     call. Let the callback hand its text to a queue instead, or use
 *     InitBrainWithoutCallback and VelmorTakeOutput. Likewise, a callback
 *     that calls a brain of velmor_brain.h waits for that brain's lock,
 *     while that brain's own callbacks may be waiting for this one.
 *  5. Output reaches the host callback registered with InitBrain, once per
 *     output text, in order, from inside the export that produced it or from
 *     the volition timer's thread (see BrainWakeup). The text pointer is valid
 *     only during the call. A callback may call back into the library, even
 *     FinalBrain or LoadVLF: an engine that is still running on the old brain
 *     keeps it alive until the outermost call returns.
 *  6. The bounded-buffer rule. The classic (unbounded) exports that return
 *     text write into a caller buffer of unstated size: the caller must
 *     provide room for the longest text the brain can produce, plus the NUL.
 *     Each of them has a bounded sibling ending in N that takes the buffer
 *     size as a last parameter, never writes more than that many bytes,
 *     always writes a NUL when the size is at least 1 (cutting the text), and
 *     returns the full length of the text, so that a host can retry with a
 *     larger buffer.
 *     New hosts should use the bounded siblings.
 *  7. When no brain exists (before InitBrain, after FinalBrain), exports other
 *     than InitBrain, InitBrainWithoutCallback, LoadVLF and SaveVLF do
 *     nothing; those that return text write the empty text.
 */
#ifndef VELMOR_VELMOR_H
#define VELMOR_VELMOR_H

#include <stdint.h>

/* The version of this header; velmor_version() (velmor_brain.h) gives the
 * library's. */
#define VELMOR_VERSION_MAJOR 0
#define VELMOR_VERSION_MINOR 2
#define VELMOR_VERSION_PATCH 0
#define VELMOR_VERSION "0.2.0"

#ifndef VELMOR_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define VELMOR_CALL __stdcall
#else
#define VELMOR_CALL
#endif
#endif

#if defined(VELMOR_BUILDING_LIBRARY)
#define VELMOR_EXPORT __attribute__((visibility("default")))
#else
#define VELMOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's output callback: receives one output text (never a null
 * pointer; possibly the empty text). */
typedef void(VELMOR_CALL *VelmorCallback)(const char *text);

/* ---------------------------------------------------------------------
 * Brain lifetime
 * --------------------------------------------------------------------- */

/* Creates a new brain (mode "Default", state "Normal") whose output goes to
 * callback. A null callback drops every output text. Registers the callback
 * for later LoadVLF calls too. An existing brain is discarded without running
 * its Finalize clauses; call FinalBrain first. */
VELMOR_EXPORT void VELMOR_CALL InitBrain(VelmorCallback callback);

/* Creates a new brain that queues its output; GetResponseFor returns it. */
VELMOR_EXPORT void VELMOR_CALL InitBrainWithoutCallback(void);

/* Runs the Finalize clauses of the first mode, then destroys the brain. */
VELMOR_EXPORT void VELMOR_CALL FinalBrain(void);

/* Replaces the brain by a fresh one read from a script file, then runs the
 * Initialize clauses of its first mode. A name that does not exist as given
 * is tried under the current directory ("<cwd>/<name>"). The new brain keeps
 * the output route of the old one (queue or callback); without an old brain
 * it goes to the registered callback. Can call the host (clauses, errors). */
VELMOR_EXPORT void VELMOR_CALL LoadVLF(const char *file_name);

/* Writes the brain as a script file. When the last LoadVLF found its file
 * under the current directory, the name is prefixed the same way; if that
 * write fails, the name is used as given. The file is written beside the
 * target and renamed into place, so a failed save leaves the old file
 * intact; a failure is shown through the message handler. */
VELMOR_EXPORT void VELMOR_CALL SaveVLF(const char *file_name);

/* ---------------------------------------------------------------------
 * Conversation. Each of these runs a conversation cycle and so can call the
 * host callback.
 * --------------------------------------------------------------------- */

/* Answers input; returns the queued output joined by two blanks (empty for a
 * brain with a callback). Unbounded: see rule 6. */
VELMOR_EXPORT void VELMOR_CALL GetResponseFor(const char *input, char *result);
/* Bounded sibling of GetResponseFor (rule 6). */
VELMOR_EXPORT int32_t VELMOR_CALL GetResponseForN(const char *input, char *result, int32_t size);
/* As GetResponseFor, writing the reply and CR LF into a file (created or
 * truncated); a file that cannot be written is ignored. */
VELMOR_EXPORT void VELMOR_CALL GetResponseForFile(const char *input, const char *file_name);
/* Answers input; the output goes to the callback or stays queued for the
 * next GetResponseFor. */
VELMOR_EXPORT void VELMOR_CALL RequestResponseFor(const char *input);
/* Copies, bounded as rule 6, the whole text that the last GetResponseFor,
 * GetResponseForN or GetResponseForFile collected, and returns its length:
 * a reply that did not fit a buffer is never lost, and no second cycle runs. */
VELMOR_EXPORT int32_t VELMOR_CALL VelmorLastReply(char *buffer, int32_t size);
/* Fires the named pattern or step pattern with an empty input. */
VELMOR_EXPORT void VELMOR_CALL DoResponseFor(const char *object_name);

/* ---------------------------------------------------------------------
 * Facts
 * --------------------------------------------------------------------- */

/* Writes the value of a fact, "#" when it was never set. Unbounded. */
VELMOR_EXPORT void VELMOR_CALL GetFact(const char *name, char *result);
VELMOR_EXPORT int32_t VELMOR_CALL GetFactN(const char *name, char *result, int32_t size);
VELMOR_EXPORT void VELMOR_CALL AddFact(const char *name, const char *value);

/* ---------------------------------------------------------------------
 * Input and output stacks: the last 100 inputs and non-blank outputs,
 * index "0" the newest; a text that is no number reads as 0.
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void VELMOR_CALL FromOutputStack(const char *index, char *result);
VELMOR_EXPORT int32_t VELMOR_CALL FromOutputStackN(const char *index, char *result, int32_t size);
VELMOR_EXPORT void VELMOR_CALL FromInputStack(const char *index, char *result);
VELMOR_EXPORT int32_t VELMOR_CALL FromInputStackN(const char *index, char *result, int32_t size);
VELMOR_EXPORT void VELMOR_CALL AddToOutputStack(const char *text);
VELMOR_EXPORT void VELMOR_CALL AddToInputStack(const char *text);

/* ---------------------------------------------------------------------
 * States
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void VELMOR_CALL AddState(const char *name);
VELMOR_EXPORT void VELMOR_CALL SwitchStateTo(const char *name);
/* Writes the current state's name, empty when there is none. Unbounded. */
VELMOR_EXPORT void VELMOR_CALL GetCurrentState(char *result);
VELMOR_EXPORT int32_t VELMOR_CALL GetCurrentStateN(char *result, int32_t size);
VELMOR_EXPORT void VELMOR_CALL ClearState(void);
VELMOR_EXPORT void VELMOR_CALL BrainClearState(void);
VELMOR_EXPORT void VELMOR_CALL BrainResetAllHits(void);

/* ---------------------------------------------------------------------
 * Procedures
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void VELMOR_CALL ActivateProc(const char *name);
VELMOR_EXPORT void VELMOR_CALL GotoProcStep(const char *step_name);
VELMOR_EXPORT void VELMOR_CALL HaltProc(void);

/* ---------------------------------------------------------------------
 * Collections
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void VELMOR_CALL AddMember(const char *collection, const char *member);
VELMOR_EXPORT void VELMOR_CALL RemoveMember(const char *collection, const char *member);
/* 1 when the collection exists and some member occurs in text as a whole
 * word, else 0. */
VELMOR_EXPORT int32_t VELMOR_CALL IsInDataCollection(const char *collection, const char *text);
VELMOR_EXPORT void VELMOR_CALL LoadCollection(const char *collection, const char *file_name);
VELMOR_EXPORT void VELMOR_CALL SaveCollection(const char *collection, const char *file_name);
VELMOR_EXPORT void VELMOR_CALL ClearCollection(const char *collection);
VELMOR_EXPORT void VELMOR_CALL SetCollectionUnsorted(const char *collection);

/* ---------------------------------------------------------------------
 * Named objects
 * --------------------------------------------------------------------- */

/* Sets one field of a named object; an unknown field is spoken as an error
 * text through the output. */
VELMOR_EXPORT void VELMOR_CALL ModifyNamedObject(const char *object_name, const char *field, const char *value);
VELMOR_EXPORT void VELMOR_CALL DeleteObject(const char *object_name);

/* ---------------------------------------------------------------------
 * Volition
 * --------------------------------------------------------------------- */

/* Starts the volition timer when some pattern has volition. The timer runs
 * on a thread of its own and ticks once a second while holding the library
 * lock; output of a tick reaches the callback ON THAT THREAD, or is queued
 * for the next GetResponseFor. */
VELMOR_EXPORT void VELMOR_CALL BrainWakeup(void);
/* Stops the volition timer and waits for a running tick to end (a call from
 * inside a tick's own callback does not wait). */
VELMOR_EXPORT void VELMOR_CALL BrainSleep(void);
/* Extension: takes, bounded as rule 6, the output that is queued without
 * running a cycle (what the volition timer said since the last call, for a
 * brain made by InitBrainWithoutCallback), joined by two blanks, and
 * returns its length. The queue is emptied only when the whole text fits
 * the buffer: a host that measures first (size 0) or retries with a larger
 * buffer loses nothing. */
VELMOR_EXPORT int32_t VELMOR_CALL VelmorTakeOutput(char *buffer, int32_t size);

/* ---------------------------------------------------------------------
 * Messages
 * --------------------------------------------------------------------- */

/* The engine's error messages (script errors, failed saves) go to handler;
 * by default they are written to standard error, one per line. A null
 * handler restores the default. */
typedef void(VELMOR_CALL *VelmorMessageHandler)(const char *text);
VELMOR_EXPORT void VELMOR_CALL VelmorSetMessageHandler(VelmorMessageHandler handler);

#ifdef __cplusplus
}
#endif

#endif /* VELMOR_VELMOR_H */
