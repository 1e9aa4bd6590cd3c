/*
 * velmor_brain.h - the multi-brain C interface of the Velmor engine.
 *
 * Where velmor.h keeps the classic exports and their one brain, this
 * interface hands out any number of independent brains, each behind an
 * opaque handle. The classic exports are a thin shell over one such handle.
 *
 * Conventions that hold for every function below:
 *  1. Texts are NUL-terminated 8-bit strings (the engine folds letter case in
 *     the Windows-1252 code page). A null text pointer reads as the empty
 *     text. Texts passed to a callback are valid only during that call.
 *  2. A null handle makes a function do nothing: functions returning a
 *     status return VELMOR_ERROR_ARGUMENT, those returning a count return 0
 *     (or -1 where -1 means "none").
 *  3. No function throws, aborts or reports errors other than through its
 *     result, the callbacks and velmor_last_status (memory or the work
 *     budget running out).
 *  4. The bounded-buffer rule. A function that returns text takes a buffer
 *     and its size, never writes more than size bytes, always writes a NUL
 *     when size is at least 1 (cutting the text), and returns the full length
 *     of the text (without the NUL). A null buffer with size 0 only measures.
 *  5. Threads. Each handle has a lock of its own: calls on one handle are
 *     serialised (also against its volition timer), calls on different
 *     handles may run on different threads at the same time.
 *  6. THE LOCK RULE. Every callback (output, messages, diagnostics, trace)
 *     runs while the engine holds that handle's lock, on the thread that
 *     called the engine or on the handle's volition timer thread. A callback
 *     may call back into the same handle. It must never wait for a lock that
 *     some other host thread holds while it calls this library: that thread
 *     waits for the handle's lock, the callback waits for the host's lock,
 *     and both wait for ever. Hand such work to a queue instead. The same
 *     holds between brains: a callback of one brain that calls into another
 *     waits for that brain's lock, so two brains whose callbacks call into
 *     each other from two threads can deadlock.
 *  7. Every callback takes the user-data pointer given when it was set.
 */
#ifndef VELMOR_VELMOR_BRAIN_H
#define VELMOR_VELMOR_BRAIN_H

#include <stddef.h>
#include <stdint.h>

#include "velmor/velmor.h" /* VELMOR_EXPORT, VELMOR_CALL, version macros */

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------
 * Version
 * --------------------------------------------------------------------- */

/* The library's version as "MAJOR.MINOR.PATCH"; compare it with
 * VELMOR_VERSION (velmor.h) to detect a header that does not match the
 * library. The text is static. */
VELMOR_EXPORT const char *velmor_version(void);

/* ---------------------------------------------------------------------
 * Results
 * --------------------------------------------------------------------- */

typedef enum velmor_status {
  VELMOR_OK = 0,
  /* A null handle or another argument that cannot be used. */
  VELMOR_ERROR_ARGUMENT = 1,
  /* A file could not be opened or read (missing, a folder, a special file,
   * unreadable). A load that fails so leaves the brain as it was. */
  VELMOR_ERROR_FILE = 2,
  /* The script was read but some lines had errors; each error reached the
   * diagnostic handler. The brain holds what the other lines built. */
  VELMOR_ERROR_SCRIPT = 3,
  /* A file could not be written; the old file, if any, is intact. */
  VELMOR_ERROR_WRITE = 4,
  /* A file is not of the kind expected (a snapshot that is no snapshot, a
   * script file that is no brain); the brain is unchanged. */
  VELMOR_ERROR_FORMAT = 5,
  /* Memory ran out: the call ended there. What it did until then stays
   * (a fact set, a response said); the brain answers the next call. The
   * message handler is told too. */
  VELMOR_ERROR_NOMEM = 6,
  /* A snapshot made for another brain: its model's identity and script name
   * are neither the model's it is restored over nor those of an earlier
   * version of it. Refused; nothing changed. */
  VELMOR_ERROR_OTHER_BRAIN = 7,
  /* A snapshot of a later format than this library reads. Refused; nothing
   * changed. */
  VELMOR_ERROR_VERSION = 8,
  /* A snapshot of a conversation over a shared model that is damaged: cut
   * short, bytes changed (its checksum does not match), records that do not
   * read. Refused; nothing changed. */
  VELMOR_ERROR_CORRUPT = 9,
  /* The call's work budget (VELMOR_OPTION_FUEL) ran out: the call wound
   * down there, and what it did until then stays (a reply holds what was
   * said before). The next call has its budget afresh. */
  VELMOR_ERROR_FUEL = 10
} velmor_status;

/* A text for a status ("ok", "cannot read file", ...). Static. */
VELMOR_EXPORT const char *velmor_status_text(velmor_status status);

typedef struct velmor_brain velmor_brain;

/* How the last call on the brain ended, for the functions whose result
 * cannot say (velmor_reply and the others that return a length or a
 * count): VELMOR_ERROR_NOMEM when memory ran out in it (its result is then
 * what it had got to, often empty), VELMOR_ERROR_FUEL when its work budget
 * did (the same), else VELMOR_OK. Called from a callback, it tells of the
 * call before the one running. The volition timer's ticks are not calls of
 * the host's: they leave it as it was (memory running out in a tick is told
 * to the message handler). */
VELMOR_EXPORT velmor_status velmor_last_status(velmor_brain *brain);

/* ---------------------------------------------------------------------
 * Lifetime
 * --------------------------------------------------------------------- */

/* Creates an empty brain (mode "Default", state "Normal"), its output
 * queued until an output callback is set. NULL only when out of memory. */
VELMOR_EXPORT velmor_brain *velmor_new(void);

/* Runs the Finalize clauses of the first mode, stops the volition timer and
 * destroys the brain. Called from one of this handle's own callbacks (or
 * while another call on it runs further up the same thread's stack), the
 * brain stops at once and the handle is destroyed when that outermost call
 * or tick returns; the handle must not be used after velmor_free either
 * way. */
VELMOR_EXPORT void velmor_free(velmor_brain *brain);

/* Replaces the brain's model and conversation by a fresh one read from a
 * script file (the old model's Finalize clauses run first, the new one's
 * Initialize clauses after), keeping the handle's callbacks and options.
 * The path is used as given (relative to the current directory).
 * Returns VELMOR_OK, VELMOR_ERROR_FILE (nothing changed; the message
 * handler gets "Could not open file: " and the path), VELMOR_ERROR_FORMAT
 * (nothing changed: the file is no brain, being empty or holding neither
 * the header line nor any script line, as velmor_check reports it; the
 * message handler gets a text starting "Not a brain: ") or
 * VELMOR_ERROR_SCRIPT (line errors went to the diagnostic handler, naming
 * file and line; other problems of the read, such as an included file that
 * cannot be opened, went to the message handler). The new brain starts
 * asleep: call velmor_wake again for volition. Can call the host. */
VELMOR_EXPORT velmor_status velmor_load(velmor_brain *brain, const char *path);

/* Writes the model, with everything the conversation changed or added, as a
 * script file: beside the target, then renamed into place. */
VELMOR_EXPORT velmor_status velmor_save(velmor_brain *brain, const char *path);

/* Reads the script again, as velmor_load, but keeps the conversation:
 * facts, current state, current mode, active procedure and step, stacks,
 * where the names still exist. What could not be kept is reported through
 * the message handler, one text each. The conversation goes on, so no
 * Finalize or Initialize clause runs, nothing is said, and an awake brain
 * stays awake. A file that cannot be read (VELMOR_ERROR_FILE) or is no
 * brain (VELMOR_ERROR_FORMAT, as for velmor_load) changes nothing. */
VELMOR_EXPORT velmor_status velmor_reload(velmor_brain *brain, const char *path);

/* A snapshot is the conversation state that a script file does not keep
 * (current mode, state, procedure and step, hit counts, stacks, volition
 * clocks), with the model: for a brain read with velmor_load the whole
 * model, for a conversation over a shared model (velmor_load_model) only
 * the identity of that model and what the conversation changed in it, so
 * that its snapshot stays small whatever the size of the brain. Written
 * atomically; velmor_snapshot_load replaces the brain by the one saved: a
 * whole-brain snapshot with its own model, one of a conversation over a
 * shared model over the model the handle converses over now (as
 * velmor_model_restore restores it over that model). Restoring is all or
 * nothing, and these leave the brain as it was: VELMOR_ERROR_FORMAT (no
 * snapshot, or a whole-brain snapshot that does not read), VELMOR_ERROR_SCRIPT
 * (a whole-brain snapshot whose script has errors, which went to the
 * diagnostic handler), VELMOR_ERROR_VERSION (a later format),
 * VELMOR_ERROR_CORRUPT (a conversation's snapshot that is damaged) and
 * VELMOR_ERROR_OTHER_BRAIN (a conversation over a model the handle does not
 * converse over, nor an earlier version of it); the status is otherwise
 * VELMOR_OK. Saving and restoring again writes the same bytes. */
VELMOR_EXPORT velmor_status velmor_snapshot_save(velmor_brain *brain, const char *path);
VELMOR_EXPORT velmor_status velmor_snapshot_load(velmor_brain *brain, const char *path);
/* The same snapshot held in memory, for hosts that keep conversations in a
 * store of their own: velmor_snapshot_text hands the text that
 * velmor_snapshot_save would write to fn (valid during that call only;
 * VELMOR_ERROR_WRITE, fn not called, for a brain whose snapshot would hold
 * a NUL byte); velmor_snapshot_load_text reads such a text as
 * velmor_snapshot_load reads a file (name is used in messages). */
VELMOR_EXPORT velmor_status velmor_snapshot_text(velmor_brain *brain, void (*fn)(void *user, const char *text),
                                                 void *user);
VELMOR_EXPORT velmor_status velmor_snapshot_load_text(velmor_brain *brain, const char *text, const char *name);

/* ---------------------------------------------------------------------
 * Callbacks. A null function removes the callback.
 * --------------------------------------------------------------------- */

/* One output text (never null, possibly empty), in order. With an output
 * callback set, output goes to it and is not queued. */
typedef void (*velmor_output_fn)(void *user, const char *text);
VELMOR_EXPORT void velmor_set_output(velmor_brain *brain, velmor_output_fn fn, void *user);

/* The engine's messages (what classic hosts see in message boxes: failed
 * saves, what a reload could not keep, script errors when no diagnostic
 * handler is set). Without a handler they go to standard error (on
 * Windows to a message box, unless VELMOR_MESSAGES=stderr is set). */
typedef void (*velmor_message_fn)(void *user, const char *text);
VELMOR_EXPORT void velmor_set_message_handler(velmor_brain *brain, velmor_message_fn fn, void *user);

typedef enum velmor_severity {
  VELMOR_SEVERITY_ERROR = 0,
  VELMOR_SEVERITY_WARNING = 1
} velmor_severity;

/* One finding about a script line. */
typedef struct velmor_diagnostic {
  const char *file;      /* the script file as named (an included file's own name) */
  int line;              /* 1-based line number in that file, 0 for the whole file */
  velmor_severity severity;
  const char *message;   /* e.g. "Mode Error In Line 2" */
  const char *line_text; /* the line as read, "" for none */
  const char *hint;      /* a sentence on what happens and how to mend it, or "" */
} velmor_diagnostic;

/* Script errors of velmor_load, velmor_reload and of script reads that
 * tasks start. With a diagnostic handler set they are not also sent as
 * messages. */
typedef void (*velmor_diagnostic_fn)(void *user, const velmor_diagnostic *diagnostic);
VELMOR_EXPORT void velmor_set_diagnostic_handler(velmor_brain *brain, velmor_diagnostic_fn fn, void *user);

/* ---------------------------------------------------------------------
 * Conversation
 * --------------------------------------------------------------------- */

/* Answers input with one conversation cycle. Returns (rule 4) the texts
 * output during the call joined by two blanks, after any output still
 * queued from before (what the volition timer said meanwhile), so that
 * nothing is lost or reordered; with an output callback set they went to
 * the callback and the result is empty. Can call the host. */
VELMOR_EXPORT size_t velmor_reply(velmor_brain *brain, const char *input, char *buffer, size_t size);

/* Returns (rule 4), without running a cycle, the output queued since it
 * was last taken (what start-up clauses, the volition timer, velmor_submit
 * and other calls said outside velmor_reply), joined by two blanks. Only
 * when the whole text fits the buffer (a buffer and a size greater than
 * the length) is the queue emptied and are its texts made the last texts.
 * Otherwise the queue and the last texts stay as they were: a host that
 * measures first (null buffer, size 0) or retries with a larger buffer
 * loses nothing. */
VELMOR_EXPORT size_t velmor_take_output(velmor_brain *brain, char *buffer, size_t size);

/* The texts of the last velmor_reply or velmor_take_output one by one
 * (index 0 the first), so a host never has to split a joined text.
 * velmor_last_count returns how many there are. */
VELMOR_EXPORT int velmor_last_count(velmor_brain *brain);
VELMOR_EXPORT size_t velmor_last_text(velmor_brain *brain, int index, char *buffer, size_t size);

/* Fires the named pattern or step pattern with an empty input.
 * VELMOR_ERROR_ARGUMENT, and nothing happens, when no pattern or step
 * pattern has that name. */
VELMOR_EXPORT velmor_status velmor_respond_for(velmor_brain *brain, const char *object_name);

/* Answers input with one conversation cycle without collecting a reply
 * (as the classic RequestResponseFor): the output goes to the output
 * callback, or stays queued for velmor_take_output or the next
 * velmor_reply. The last texts are left as they were. Can call the host. */
VELMOR_EXPORT void velmor_submit(velmor_brain *brain, const char *input);

/* Seeds the brain's random generator (response choice, ^MemberX), for
 * repeatable conversations. A brain loaded later by velmor_load starts from
 * the same seed. */
VELMOR_EXPORT void velmor_seed(velmor_brain *brain, uint32_t seed);

/* ---------------------------------------------------------------------
 * Facts
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void velmor_set_fact(velmor_brain *brain, const char *name, const char *value);
/* The value of a fact, "#" when it was never set (rule 4). */
VELMOR_EXPORT size_t velmor_get_fact(velmor_brain *brain, const char *name, char *buffer, size_t size);
/* The facts in the brain's order: their count and the name at an index. */
VELMOR_EXPORT int velmor_fact_count(velmor_brain *brain);
VELMOR_EXPORT size_t velmor_fact_name(velmor_brain *brain, int index, char *buffer, size_t size);
/* 1 when the fact was set (to any value, "#" included), else 0: what
 * velmor_get_fact cannot tell. Names match without regard to case. */
VELMOR_EXPORT int velmor_has_fact(velmor_brain *brain, const char *name);

/* ---------------------------------------------------------------------
 * States, modes, procedures: the conversation's position. Each getter
 * writes the empty text when there is none.
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void velmor_add_state(velmor_brain *brain, const char *name);
VELMOR_EXPORT void velmor_set_state(velmor_brain *brain, const char *name);
VELMOR_EXPORT size_t velmor_get_state(velmor_brain *brain, char *buffer, size_t size);
/* Leaves the brain in no state: velmor_get_state gives the empty text. */
VELMOR_EXPORT void velmor_clear_state(velmor_brain *brain);
/* Sets the hit count of every pattern of every mode to 0 (the counts that
 * thresholds compare and velmor_walk reports). */
VELMOR_EXPORT void velmor_reset_hits(velmor_brain *brain);

/* VELMOR_ERROR_ARGUMENT, and the mode stays, when the brain has no mode of
 * that name. */
VELMOR_EXPORT velmor_status velmor_set_mode(velmor_brain *brain, const char *name);
VELMOR_EXPORT size_t velmor_get_mode(velmor_brain *brain, char *buffer, size_t size);

/* Starts a procedure (its first step's prompt is spoken), moves the active
 * one to a step, or halts it. Can call the host. VELMOR_ERROR_ARGUMENT, and
 * nothing changes, when the brain has no procedure of that name, or when
 * no procedure is active or the active one has no step of that name. */
VELMOR_EXPORT velmor_status velmor_start_proc(velmor_brain *brain, const char *name);
VELMOR_EXPORT velmor_status velmor_goto_step(velmor_brain *brain, const char *step_name);
VELMOR_EXPORT void velmor_halt_proc(velmor_brain *brain);
VELMOR_EXPORT size_t velmor_get_proc(velmor_brain *brain, char *buffer, size_t size);
VELMOR_EXPORT size_t velmor_get_step(velmor_brain *brain, char *buffer, size_t size);

/* ---------------------------------------------------------------------
 * Collections
 * --------------------------------------------------------------------- */

VELMOR_EXPORT void velmor_collection_add(velmor_brain *brain, const char *collection, const char *member);
VELMOR_EXPORT void velmor_collection_remove(velmor_brain *brain, const char *collection, const char *member);
VELMOR_EXPORT void velmor_collection_clear(velmor_brain *brain, const char *collection);
/* The number of members, -1 when there is no such collection. */
VELMOR_EXPORT int velmor_collection_count(velmor_brain *brain, const char *collection);
VELMOR_EXPORT size_t velmor_collection_member(velmor_brain *brain, const char *collection, int index,
                                              char *buffer, size_t size);

/* ---------------------------------------------------------------------
 * Collections: membership, member files, order, and their names
 * --------------------------------------------------------------------- */

/* 1 when the collection exists and one of its members occurs in text as a
 * whole word or words, without regard to case (the test of the classic
 * IsInDataCollection); else 0. */
VELMOR_EXPORT int velmor_collection_matches(velmor_brain *brain, const char *collection, const char *text);
/* Replaces the members by the lines of a member file, creating the
 * collection when there is none (a sorted collection sorts them and drops
 * repeats). VELMOR_ERROR_FILE when the path names no regular file that can
 * be opened, VELMOR_ERROR_ARGUMENT for the empty collection name; either
 * way nothing changed and no collection was created. */
VELMOR_EXPORT velmor_status velmor_collection_load(velmor_brain *brain, const char *collection, const char *path);
/* Writes the members to a member file, one a line, beside the target and
 * then renamed into place. VELMOR_ERROR_ARGUMENT when there is no such
 * collection (nothing is written), VELMOR_ERROR_WRITE when the file could
 * not be written (an old file is intact). */
VELMOR_EXPORT velmor_status velmor_collection_save(velmor_brain *brain, const char *collection, const char *path);
/* From now on the collection keeps members in the order they are added,
 * and a member file's lines in file order; the members it holds keep their
 * order. Nothing happens when there is no such collection. */
VELMOR_EXPORT void velmor_collection_set_unsorted(velmor_brain *brain, const char *collection);
/* The collections in name order: their count and the name at an index
 * (the empty text for an index out of range). */
VELMOR_EXPORT int velmor_collection_name_count(velmor_brain *brain);
VELMOR_EXPORT size_t velmor_collection_name(velmor_brain *brain, int index, char *buffer, size_t size);

/* ---------------------------------------------------------------------
 * Input and output stacks: the last 100 inputs and the last 100 outputs
 * that were not blank, index 0 the newest. Each cycle pushes its input, and
 * each non-blank output text is pushed as it is said.
 * --------------------------------------------------------------------- */

/* How many entries a stack holds (at most 100). */
VELMOR_EXPORT int velmor_input_stack_count(velmor_brain *brain);
VELMOR_EXPORT int velmor_output_stack_count(velmor_brain *brain);
/* Entry index (0 the newest); the empty text for an index out of range. */
VELMOR_EXPORT size_t velmor_input_stack_entry(velmor_brain *brain, int index, char *buffer, size_t size);
VELMOR_EXPORT size_t velmor_output_stack_entry(velmor_brain *brain, int index, char *buffer, size_t size);
/* Pushes a text as the newest entry; the oldest falls off past 100. The
 * output stack takes no empty text. Nothing is said or answered. */
VELMOR_EXPORT void velmor_input_stack_push(velmor_brain *brain, const char *text);
VELMOR_EXPORT void velmor_output_stack_push(velmor_brain *brain, const char *text);

/* ---------------------------------------------------------------------
 * Named objects: changing the model by object name (NAME-OBJECT names,
 * matched without regard to case; the first object of a name counts; the
 * empty name names none, so that a null text never picks an unnamed one)
 * --------------------------------------------------------------------- */

/* Sets one field of a named object (as the classic ModifyNamedObject):
 * field is a field keyword of the object's class (e.g. a fragment's
 * "WordFrag", "Bonus"; a response's "OutText"; a pattern's "HitCount"),
 * value its new value as text. VELMOR_ERROR_ARGUMENT when no object has
 * the name (nothing changed). A field the class does not have changes
 * nothing and is spoken, as the classic export does, as an output text
 * "Velmor Internal Error.  Unknown Named Object Class Field: " followed by
 * the name, a blank and the field in capitals; the result is VELMOR_OK
 * then. */
VELMOR_EXPORT velmor_status velmor_modify(velmor_brain *brain, const char *object_name, const char *field,
                                          const char *value);
/* Takes the named object, and everything it owns, out of the model (as
 * the classic DeleteObject); a call running on it finishes first.
 * VELMOR_ERROR_ARGUMENT when no object has the name. */
VELMOR_EXPORT velmor_status velmor_delete(velmor_brain *brain, const char *object_name);

/* ---------------------------------------------------------------------
 * Volition
 * --------------------------------------------------------------------- */

/* Starts the volition timer (a thread of the handle's own, ticking once a
 * second) when some pattern has volition; velmor_sleep stops it and waits
 * for a running tick (not when called from inside that tick). Output of a
 * tick goes to the output callback on the timer thread, or is queued for
 * velmor_take_output. */
VELMOR_EXPORT void velmor_wake(velmor_brain *brain);
VELMOR_EXPORT void velmor_sleep(velmor_brain *brain);
/* 1 while the volition timer runs (from velmor_wake on a brain with
 * volition until velmor_sleep or velmor_load), else 0. */
VELMOR_EXPORT int velmor_awake(velmor_brain *brain);

/* ---------------------------------------------------------------------
 * Options
 * --------------------------------------------------------------------- */

typedef enum velmor_option {
  /* 1: score every pattern of a mode in order, bypassing the pattern index
   * (for anyone who doubts a reply); 0: the default. */
  VELMOR_OPTION_FULL_SCAN = 1,
  /* The work budget of one call (see the README's "What bad input gets");
   * 0 restores the default. */
  VELMOR_OPTION_FUEL = 2,
  /* 1 (the default): Action responses start programs, External fragments
   * and CallDLL tasks load libraries and call them; 0: they do nothing (an
   * External fragment scores 0), and the first one a brain meets says so
   * through the message handler. For hosts that serve brains to strangers. */
  VELMOR_OPTION_NATIVE_CODE = 3,
  /* The most bytes of text the conversation may add to its model by
   * self-authoring (Create AutoPattern, Add Response, Add Fragment, Make
   * Code) in all, counted across snapshots; past it those actions do
   * nothing more and the message handler gets the self-authoring limit
   * message once, while other conversations go on. 0 restores the default
   * (64 MiB). */
  VELMOR_OPTION_AUTHOR_BYTES = 4
} velmor_option;

/* Sets an option; VELMOR_ERROR_ARGUMENT for an unknown option or value
 * (FULL_SCAN and NATIVE_CODE take 0 or 1, FUEL and AUTHOR_BYTES 0 or more). Options, callbacks and the seed
 * belong to the handle and hold for every brain it loads. */
VELMOR_EXPORT velmor_status velmor_set_option(velmor_brain *brain, velmor_option option, int64_t value);

/* ---------------------------------------------------------------------
 * Looking inside: the model as a walk, and a trace of the scoring pass
 * --------------------------------------------------------------------- */

typedef enum velmor_object_kind {
  VELMOR_OBJECT_MODE = 1,
  VELMOR_OBJECT_PATTERN = 2,
  VELMOR_OBJECT_FRAGMENT = 3,
  VELMOR_OBJECT_RESPONSE = 4,
  VELMOR_OBJECT_TASK = 5,
  VELMOR_OBJECT_THRESHOLD = 6,
  VELMOR_OBJECT_STATE_RESPONSE = 7,
  VELMOR_OBJECT_PROCEDURE = 8,
  VELMOR_OBJECT_STEP = 9,
  VELMOR_OBJECT_STEP_PATTERN = 10,
  VELMOR_OBJECT_COLLECTION = 11
} velmor_object_kind;

/* One object of the model. Texts are valid during the callback only.
 * name is the object name (NAME-OBJECT) for patterns, fragments, responses,
 * tasks, thresholds, state responses and step patterns; modes, procedures,
 * steps and collections report the name they are kept under. text is, in
 * addition to what is listed below, a state response's state name and a
 * task's text. */
typedef struct velmor_object_info {
  velmor_object_kind kind;
  uintptr_t id;       /* stable while the object lives; trace events use it */
  uintptr_t owner;    /* id of the object whose list holds it, 0 for the brain */
  int index;          /* position in its owner's list, 0-based */
  const char *name;   /* object name, "" when unnamed */
  const char *file;   /* the script file that defined it, "" when made at run time */
  int line;           /* its line there, 0 when made at run time */
  const char *type;   /* fragment, response or task type name; "" for others */
  const char *text;   /* fragment word, response text, step prompt, collection
                         members' count as text; "" for others */
  int32_t bonus;      /* fragment bonus, pattern order bonus, threshold low */
  int32_t penalty;    /* fragment penalty, pattern order penalty, threshold high */
  int32_t hits;       /* a pattern's hit count */
} velmor_object_info;

/* Calls fn for every object, owners before what they own, in model order:
 * each mode with its patterns (each pattern with its fragments, responses
 * and their tasks, thresholds and state responses with theirs), then each
 * procedure with its steps and step patterns, then the collections in name
 * order. fn returns 0 to go on, anything else to stop the walk. The walk
 * reports the model as it was when the walk began, so fn may call back in. */
typedef int (*velmor_object_fn)(void *user, const velmor_object_info *info);
VELMOR_EXPORT void velmor_walk(velmor_brain *brain, velmor_object_fn fn, void *user);

typedef enum velmor_trace_kind {
  VELMOR_TRACE_MODE_PASS = 1,     /* a mode answers: object = the mode, text = how
                                     an untraced pass would choose ("index",
                                     "full scan: the input holds a token", ...;
                                     a traced one scores every pattern in order) */
  VELMOR_TRACE_STEP_PASS = 2,     /* a procedure step answers: object = the step */
  VELMOR_TRACE_FRAGMENT = 3,      /* object = fragment, owner = pattern or step pattern */
  VELMOR_TRACE_SCORED = 4,        /* a pattern or step pattern's total */
  VELMOR_TRACE_FIRED = 5,         /* the pattern or step pattern that fired */
  VELMOR_TRACE_RESPONSE = 6,      /* a response ran: owner = pattern, threshold,
                                     state response or step pattern */
  VELMOR_TRACE_PROMPT = 7,        /* a step's prompt is spoken: object = the step,
                                     text = the prompt as spoken */
  VELMOR_TRACE_VOLITION = 8,      /* a pattern fires by volition */
  VELMOR_TRACE_DIRECT = 9         /* a pattern fires through Do Response For */
} velmor_trace_kind;

/* One event of the engine's real scoring and firing: tracing never changes
 * what the brain does. */
typedef struct velmor_trace_event {
  velmor_trace_kind kind;
  uintptr_t object;  /* ids as velmor_walk gives them */
  uintptr_t owner;
  int32_t score;     /* FRAGMENT: its score; SCORED: the total */
  int in_order;      /* SCORED: 1 when the words came in order */
  int32_t order;     /* SCORED: the order bonus (+) or penalty (-) applied */
  const char *name;  /* the object's name, "" when unnamed */
  const char *file;  /* where the object was defined, "" / 0 when at run time */
  int line;
  const char *type;  /* fragment or response type name, else "" */
  const char *text;  /* fragment word, response text, prompt, else "" */
  /* FRAGMENT: what the test read besides the input, when scored ('fact NAME
   * is "#", compared with "Ann"', 'the state is "Normal", compared with
   * "Hurt"', the collection, the last output); "" for tests of the input
   * alone and for other events. */
  const char *detail;
} velmor_trace_event;

typedef void (*velmor_trace_fn)(void *user, const velmor_trace_event *event);
VELMOR_EXPORT void velmor_set_trace(velmor_brain *brain, velmor_trace_fn fn, void *user);

/* ---------------------------------------------------------------------
 * Taking a brain out of memory without ending its conversation (added
 * with the snapshots, for servers that keep idle conversations on disk)
 * --------------------------------------------------------------------- */

/* Destroys the brain as velmor_free does, but without running its Finalize
 * clauses: the conversation is not over, it only leaves memory (saved
 * first with velmor_snapshot_save, brought back later with
 * velmor_snapshot_load into a new handle, where it goes on). The same
 * rules as for velmor_free hold for calling it from a callback. */
VELMOR_EXPORT void velmor_evict(velmor_brain *brain);

/* ---------------------------------------------------------------------
 * Shared models: one brain read once, any number of conversations over it
 *
 * A model is a script as read: its modes, patterns, procedures,
 * collections, facts and names, immutable once loaded, with the pattern
 * index built once for it. Any number of conversations (handles of this
 * interface) use one model at once, from any threads, without copying it:
 * each keeps only what is its own (facts, state, mode, procedure and step,
 * the stacks, hit counts, volition clocks, the random generator) and its
 * own changes to the model (patterns it taught itself, named-object
 * changes, deletions, collection edits), which it does not share. Every
 * function of this interface behaves on such a conversation exactly as on
 * a brain read with velmor_load from the same script.
 *
 * A model is reference-counted: velmor_model_load returns it with one
 * reference, velmor_model_retain adds one, velmor_model_release drops one,
 * and each conversation holds one for as long as it runs over the model.
 * The memory goes when the last reference goes. A model's functions may be
 * called from any thread; they take a lock of the model's own (never a
 * handle's), so they may also be called from a callback.
 * --------------------------------------------------------------------- */

typedef struct velmor_model velmor_model;

/* Reads a script file into a new model, as velmor_load reads one into a
 * brain. *status (may be null) receives VELMOR_OK, VELMOR_ERROR_FILE (the
 * file could not be read: the result is NULL; messages gets "Could not
 * open file: " and the path), VELMOR_ERROR_FORMAT (the file is no brain
 * at all, as velmor_load refuses it: the result is NULL and messages is
 * told) or VELMOR_ERROR_SCRIPT (some lines had errors, each sent to
 * diagnostics with its file and line; other problems of the read went to
 * messages; the model holds what the other lines built). Either callback
 * may be null (messages then go to standard error); both take user. NULL
 * only for VELMOR_ERROR_FILE, VELMOR_ERROR_FORMAT or when out of memory
 * (then *status is VELMOR_ERROR_NOMEM). No clause runs: each conversation
 * runs its Initialize clauses when it begins. */
VELMOR_EXPORT velmor_model *velmor_model_load(const char *path, velmor_diagnostic_fn diagnostics,
                                              velmor_message_fn messages, void *user, velmor_status *status);
/* Adds a reference and returns model (NULL for NULL). */
VELMOR_EXPORT velmor_model *velmor_model_retain(velmor_model *model);
/* Drops a reference; the last one frees the model once no conversation
 * runs over it any more. NULL does nothing. */
VELMOR_EXPORT void velmor_model_release(velmor_model *model);

/* The model's identity (rule 4): 32 lower-case hexadecimal digits, the
 * XXH3 128-bit hash of every byte the read took in (the script file and
 * the files its INCLUDE lines read, in order). Two models read from the
 * same bytes have the same identity; an edited script gives another one.
 * Snapshots of conversations over the model carry it, and a host that
 * keeps records of its own may stamp them with it. */
VELMOR_EXPORT size_t velmor_model_identity(velmor_model *model, char *buffer, size_t size);
/* The identity (as velmor_model_identity gives it) of the model the
 * handle's conversation runs over; for a brain read with velmor_load, of
 * the bytes that read took in; for a brain made by velmor_new or restored
 * from an old whole-brain snapshot, of what it was read from (the empty
 * input for velmor_new). Rule 4. */
VELMOR_EXPORT size_t velmor_brain_identity(velmor_brain *brain, char *buffer, size_t size);

/* Reads the model's script file again (the path it was loaded from, as
 * given then) into a new version of the model, reporting to the callbacks
 * given to velmor_model_load. VELMOR_OK or VELMOR_ERROR_SCRIPT: the new
 * version is the model's from now on, and conversations begun afterwards
 * run over it; conversations already running keep the version they began
 * with until velmor_reload moves them over. VELMOR_ERROR_FILE or
 * VELMOR_ERROR_FORMAT (the file is no brain any more): nothing changed. */
VELMOR_EXPORT velmor_status velmor_model_reload(velmor_model *model);

/* Replaces the handle's brain by a new conversation over the model's
 * current version, as velmor_load replaces it by a brain read from a
 * script: the old conversation's Finalize clauses run first, the new one's
 * Initialize clauses after (their output goes to the output callback, or
 * is queued for velmor_take_output), and the handle keeps its callbacks,
 * options and seed. The conversation holds a reference to the model until
 * it ends. velmor_reload of the model's script on such a handle reads the
 * script again into the model (velmor_model_reload), so that conversations
 * begun afterwards get the new version, and moves this conversation over
 * to it keeping what it can, as velmor_reload does. Returns VELMOR_OK, or
 * VELMOR_ERROR_ARGUMENT for a null model. Can call the host. */
VELMOR_EXPORT velmor_status velmor_load_model(velmor_brain *brain, velmor_model *model);
/* velmor_new and velmor_load_model in one: a new handle conversing over
 * the model, its Initialize clauses' output queued. NULL for a null model
 * or when out of memory. */
VELMOR_EXPORT velmor_brain *velmor_new_conversation(velmor_model *model);

/* Restores into the handle the conversation that a snapshot holds (data,
 * size: the text velmor_snapshot_text gives), over model, replacing what
 * the handle held as velmor_snapshot_load_text does. A snapshot of a
 * conversation over the same model is restored exactly. One made over
 * another version of the model (the same script name, other bytes: the
 * author edited the script) is moved over to this version as velmor_reload
 * moves a conversation: facts, state, mode, procedure and step, stacks and
 * what else can be kept, each thing that cannot be kept reported through
 * the message handler; the status is VELMOR_OK. A whole-brain snapshot
 * (written by a brain read with velmor_load, or by an older library) is
 * restored as velmor_snapshot_load_text restores it, with a model of its
 * own.
 * Refused, leaving the handle as it was: VELMOR_ERROR_OTHER_BRAIN (made for
 * an unrelated brain), VELMOR_ERROR_VERSION, VELMOR_ERROR_CORRUPT,
 * VELMOR_ERROR_FORMAT (no snapshot at all), VELMOR_ERROR_ARGUMENT (a null
 * handle, model or data). No clause runs; a conversation that was awake is
 * awake again. */
VELMOR_EXPORT velmor_status velmor_model_restore(velmor_brain *brain, velmor_model *model, const char *data,
                                                 size_t size);

/* ---------------------------------------------------------------------
 * Checking a script without a brain
 * --------------------------------------------------------------------- */

/* Reads a script as velmor_load would and lints it: every reader error and
 * every warning goes to fn. errors and warnings (either may be null)
 * receive the counts. VELMOR_OK when the file was read (whatever it held),
 * VELMOR_ERROR_FILE when it could not be. */
VELMOR_EXPORT velmor_status velmor_check(const char *path, velmor_diagnostic_fn fn, void *user, int *errors,
                                         int *warnings);

/* ---------------------------------------------------------------------
 * Checking for tools (editors, language servers): findings with the name
 * of the check that made them, on the text an editor holds, and the names
 * a script defines and uses, each with its file and line
 * --------------------------------------------------------------------- */

/* One finding of velmor_lint: velmor_diagnostic's fields and its code. */
typedef struct velmor_finding {
  const char *file;      /* the script file as named (an included file's own name) */
  int line;              /* 1-based line number in that file, 0 for the whole file */
  velmor_severity severity;
  const char *code;      /* the check ("shadowed", "name", ...), "reader" for the reader's errors */
  const char *message;
  const char *line_text; /* the line as read, "" for none */
  const char *hint;      /* a sentence on what happens and how to mend it, or "" */
} velmor_finding;
typedef void (*velmor_finding_fn)(void *user, const velmor_finding *finding);

/* Checks a script as velmor_check does. With text not null, the size bytes
 * at text are the script's text in place of the file at path (a buffer an
 * editor has not saved); INCLUDE lines still read their files. facts, when
 * not null, is a list of "NAME=VALUE" texts ended by a null pointer: the
 * facts the host will set after the script is read (as velmor chat --fact
 * does), which the checks that read facts take in place of the script's
 * (the common-sense folder). A text without "=" is ignored. fn receives
 * every finding in file and line order; the texts are valid during the
 * call only. Returns VELMOR_OK when the script was read (whatever it held),
 * VELMOR_ERROR_FILE when the file could not be (text null) or path is
 * null. */
VELMOR_EXPORT velmor_status velmor_lint(const char *path, const char *text, size_t size, const char *const *facts,
                                        velmor_finding_fn fn, void *user, int *errors, int *warnings);

/* What a name of a script names. */
typedef enum velmor_symbol_kind {
  VELMOR_SYMBOL_MODE = 0,
  VELMOR_SYMBOL_STATE = 1,
  VELMOR_SYMBOL_PROCEDURE = 2,
  VELMOR_SYMBOL_STEP = 3,       /* scope: its procedure */
  VELMOR_SYMBOL_COLLECTION = 4,
  VELMOR_SYMBOL_FACT = 5,
  VELMOR_SYMBOL_OBJECT = 6,     /* a Name-Object name */
  VELMOR_SYMBOL_PATTERN = 7     /* a pattern or step pattern (name: its object name or ""); scope: its mode, or its procedure and step as "procedure/step" */
} velmor_symbol_kind;

/* One place where a script defines or uses a name. */
typedef struct velmor_symbol {
  velmor_symbol_kind kind;
  const char *name;   /* as written there */
  const char *scope;  /* see the kinds; "" for none */
  const char *file;   /* as velmor_finding's */
  int line;
  int definition;     /* 1: the line defines (or sets) it; 0: it refers to it */
} velmor_symbol;
typedef void (*velmor_symbol_fn)(void *user, const velmor_symbol *symbol);

/* Reads a script (text as for velmor_lint) without running anything and
 * gives fn every definition and use of a mode, state, procedure, step,
 * collection, fact and object name, and every pattern, in file and line
 * order: modes, states, procedures, steps and collections by the lines
 * that make them; facts by Fact lines, Assignments and EXTRACT templates;
 * uses in Mode Change, State Change, Start Proc, Call Proc, Goto Step,
 * For-State, State-Match, Data-Match, In Collection, collection tasks,
 * Do Response For, Self Modify, Delete Object and the tokens ^Fact{...}
 * and ^Member...{...}. Names computed when the brain runs (holding "^")
 * are left out. Returns as velmor_lint does. */
VELMOR_EXPORT velmor_status velmor_symbols(const char *path, const char *text, size_t size, velmor_symbol_fn fn,
                                           void *user);

/* ---------------------------------------------------------------------
 * Common-sense databases, for tools that build and query them (the
 * velmor program's "lorewell" command)
 * --------------------------------------------------------------------- */

/* The text cleaned as the common-sense lookup cleans words, questions and
 * statements (rule 4): upper-cased, trimmed, then only blanks and the
 * letters A to Z kept (so blanks may remain at either end). */
VELMOR_EXPORT size_t velmor_lorewell_clean(const char *text, char *buffer, size_t size);

/* Answers question from the database whose three files' names begin with
 * folder (a folder given with its trailing "/"), as the "Ask Lorewell" task
 * does, but with a lookup of its own rather than the library's shared one:
 * with seed null the random choice among equal answers comes from the
 * clock, with a seed it repeats. Returns (rule 4) the statement, "" when
 * none answers; *opened (may be null) becomes 1 when the database could be
 * opened, else 0. */
VELMOR_EXPORT size_t velmor_lorewell_ask(const char *folder, const char *question, const uint32_t *seed,
                                         int *opened, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* VELMOR_VELMOR_BRAIN_H */
