"""The Brain class: one independent Velmor brain behind a handle of the C library."""

from __future__ import annotations

import atexit
import ctypes
import enum
import logging
import os
import threading
import weakref
from contextlib import contextmanager
from dataclasses import dataclass
from typing import (
    Any,
    Callable,
    Dict,
    Generic,
    Iterator,
    List,
    Mapping,
    Optional,
    Protocol,
    Sequence,
    Tuple,
    TypeVar,
    Union,
    cast,
    overload,
)

from . import _library as _lib
from .errors import (
    BrainClosedError,
    BrainFileError,
    Diagnostic,
    ScriptError,
    Severity,
    SnapshotBrainError,
    SnapshotCorruptError,
    SnapshotFormatError,
    SnapshotVersionError,
    VelmorError,
)

Text = Union[str, bytes, bytearray]
"""A text given to the engine: ``str`` (encoded with the brain's encoding) or raw bytes."""

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

OutputCallback = Callable[[str], Any]
MessageCallback = Callable[[str], Any]

log = logging.getLogger("velmor")

_STATUS_OK = 0
_STATUS_ARGUMENT = 1
_STATUS_FILE = 2
_STATUS_SCRIPT = 3
_STATUS_WRITE = 4
_STATUS_FORMAT = 5
_STATUS_NOMEM = 6
_STATUS_OTHER_BRAIN = 7
_STATUS_VERSION = 8
_STATUS_CORRUPT = 9

_NULL_OUTPUT = _lib.OUTPUT_FN(0)  # a null function pointer: no output callback

class Option(enum.IntEnum):
    """Options of a brain, for :meth:`Brain.set_option`."""

    FULL_SCAN = 1
    """1: score every pattern of a mode in order, bypassing the pattern index; 0: the default."""
    FUEL = 2
    """The work budget of one call; 0 restores the default."""
    NATIVE_CODE = 3
    """1 (the default): Action, External and CallDLL run; 0: they do nothing (for brains served to strangers)."""
    AUTHOR_BYTES = 4
    """The most bytes of text the conversation may teach itself (self-authoring); 0 restores the default (64 MiB)."""


class ObjectKind(enum.IntEnum):
    """The kinds of model objects that :meth:`Brain.objects` lists."""

    MODE = 1
    PATTERN = 2
    FRAGMENT = 3
    RESPONSE = 4
    TASK = 5
    THRESHOLD = 6
    STATE_RESPONSE = 7
    PROCEDURE = 8
    STEP = 9
    STEP_PATTERN = 10
    COLLECTION = 11


@dataclass(frozen=True)
class ModelObject:
    """One object of a brain's model, as :meth:`Brain.objects` lists it.

    ``id`` is stable while the object lives; ``owner`` is the id of the object
    whose list holds it (0 for the brain itself) and ``index`` its position
    there. ``file`` and ``line`` say where the script defined it ("" and 0 for
    objects made during the conversation). ``type`` is a fragment, response or
    task type name; ``text`` a fragment's word, a response's text or a step's
    prompt.
    """

    kind: ObjectKind
    id: int
    owner: int
    index: int
    name: str
    file: str
    line: int
    type: str
    text: str
    bonus: int
    penalty: int
    hits: int


# Per thread: how deeply each brain (by handle) is inside one of its own
# callbacks on this thread. A call made from inside a callback already runs
# under the engine's lock of that brain, so it must not wait for the
# brain's Python lock, which another thread may hold while it waits for the
# engine's lock.
_tls = threading.local()


def _inside() -> Dict[int, int]:
    d = getattr(_tls, "inside", None)
    if d is None:
        d = _tls.inside = {}
    return d


class _Trampoline:
    """The Python side of one C callback of one brain.

    It holds the brain weakly, so that a brain nobody refers to is collected
    and freed even while its callbacks are set. An exception raised by the
    host's function leaves through ctypes, which reports it through
    ``sys.unraisablehook`` (by default printed to standard error) and
    returns to the engine, which goes on.
    """

    __slots__ = ("_ref", "_kind", "_key", "__weakref__")

    def __init__(self, brain: "Brain", kind: str, key: int) -> None:
        self._ref = weakref.ref(brain)
        self._kind = kind
        self._key = key

    def __repr__(self) -> str:
        brain = self._ref()
        return "<velmor %s callback of %r>" % (self._kind, brain)

    def __call__(self, _user: Optional[int], arg: Any) -> None:
        inside = _inside()
        inside[self._key] = inside.get(self._key, 0) + 1
        try:
            brain = self._ref()
            if brain is None:
                return
            try:
                brain._dispatch(self._kind, arg)
            finally:
                del brain
        finally:
            n = inside[self._key] - 1
            if n:
                inside[self._key] = n
            else:
                del inside[self._key]


def _free_later(handle: int, keep_alive: Tuple[Any, ...]) -> None:
    """Frees a brain on a thread of its own.

    Used when a Brain is collected without close(): the collection may
    happen on the brain's own timer thread or inside one of its callbacks,
    where the free would run the Finalize clauses in the middle of that call
    or tick. The callback objects stay alive until the free is done.
    """

    def run() -> None:
        _lib.library().velmor_free(handle)
        del keep_alive_ref[:]

    keep_alive_ref = list(keep_alive)
    threading.Thread(target=run, name="velmor-free", daemon=False).start()


_live: "weakref.WeakSet[Brain]" = weakref.WeakSet()


@atexit.register
def _close_all() -> None:
    # Timer threads must not call into an interpreter that is shutting down.
    for brain in list(_live):
        try:
            brain.close()
        except Exception:  # a brain closed from its own callback at exit
            pass


class _Loader(Protocol):
    """What ``Brain.load`` and ``brain.load`` take."""

    def __call__(
        self,
        path: PathArg,
        *,
        encoding: str = ...,
        errors: str = ...,
        on_output: Optional[OutputCallback] = ...,
        on_message: Optional[MessageCallback] = ...,
        strict: bool = ...,
    ) -> "Brain": ...


_Call = TypeVar("_Call")


class _ClassOrInstance(Generic[_Call]):
    """A method that does one thing called on the class and another on an instance.

    ``load`` reads as a constructor (``Brain.load(path)``), but Python lets
    it be called on an instance too (``Brain().load(path)``), where a
    classmethod would quietly make a second object and leave the instance
    as it was: here the instance gets a method of its own instead.
    """

    def __init__(self, on_class: str, on_instance: str, doc: str) -> None:
        self._on_class = on_class
        self._on_instance = on_instance
        self.__doc__ = doc

    def __get__(self, obj: Any, owner: type) -> _Call:
        return cast(_Call, getattr(owner, self._on_class) if obj is None else getattr(obj, self._on_instance))


class Brain:
    """A Velmor brain: a model read from a script, and its conversation.

    Create one from a script and talk to it::

        import velmor
        with velmor.Brain.load("examples/demo/demo.vlf") as brain:
            print(brain.take_output())             # what it said at start-up
            print(brain.reply("my name is Ann"))   # -> Nice to meet you, Ann!
            print(brain.facts["NAME"])             # -> Ann

    Every Brain is independent of every other: its own facts, states, mode,
    procedure, output and volition timer. Many can live in one process, and
    each can be used from several threads (calls on one brain run one at a
    time; calls on different brains run in parallel).

    Texts: strings go in and come out as ``str``, converted with the brain's
    ``encoding`` (UTF-8 unless you pass ``encoding=``; use ``"cp1252"`` for
    brains written in Windows-1252). ``bytes`` are accepted wherever a text
    goes in and are passed unchanged. Output bytes that the encoding cannot
    decode are replaced (``errors="replace"``); pass
    ``errors="surrogateescape"`` to keep them and get them back unchanged when
    the text goes in again. ``encoding="latin-1"`` maps bytes to characters
    one to one.

    Output: without :attr:`on_output`, :meth:`reply` returns what the brain
    said in answer (and anything it said before, unprompted, e.g. at start-up
    or by volition, which :meth:`take_output` also collects). With
    :attr:`on_output` set, every output text goes to that function as it is
    produced, also from the brain's volition timer thread, and :meth:`reply`
    returns ``""``.

    Errors raise exceptions: :class:`velmor.ScriptError` for script lines
    with errors, :class:`velmor.BrainFileError` for files that cannot be read
    or written, :class:`velmor.BrainClosedError` for any use after
    :meth:`close`. An exception raised by one of your callbacks is reported
    through ``sys.unraisablehook`` (printed to standard error by default) and
    the brain goes on. The engine's other messages (what a reload could not
    keep, what a task could not read) go to :attr:`on_message`, or else to the
    ``logging`` logger ``"velmor"`` as warnings.

    Callbacks run while the engine holds this brain's lock. They may call
    this brain's methods, but must never wait for a lock that another thread
    holds while it calls into Velmor (both would wait for ever): hand such
    work to a queue instead. A brain cannot be closed from its own callback.
    """

    def __init__(
        self,
        path: Optional[PathArg] = None,
        *,
        encoding: str = "utf-8",
        errors: str = "replace",
        on_output: Optional[OutputCallback] = None,
        on_message: Optional[MessageCallback] = None,
        strict: bool = True,
    ) -> None:
        """Creates a brain: empty (mode "Default", state "Normal"), or read from ``path``.

        ``on_output`` and ``on_message`` are set before the script is read, so
        they also receive what its start-up clauses say. ``strict`` is as for
        :meth:`load_script`. Raises what :meth:`load_script` raises; the
        brain is then closed.
        """
        "".encode(encoding)  # an unknown encoding fails here, with LookupError
        self.encoding: str = encoding
        """The byte encoding of this brain's texts."""
        self.errors: str = errors
        """How output bytes that do not decode are handled (see the class docs)."""
        self.path: Optional[str] = None
        """The script this brain was last read from, or None."""
        self.diagnostics: List[Diagnostic] = []
        """The findings of the last script read (warnings, and errors when not strict)."""
        self._on_output: Optional[OutputCallback] = on_output
        self._on_message: Optional[MessageCallback] = on_message
        self._lock = threading.RLock()
        self._collecting: Optional[Tuple[int, List[Diagnostic], List[str]]] = None
        lib = _lib.library()
        handle = lib.velmor_new()
        if not handle:
            raise MemoryError("velmor_new: out of memory")
        self._handle: Optional[int] = handle
        self._key: int = handle
        # The C callback objects live as long as the brain (and, when it is
        # collected, until the engine has let go of them).
        self._c_output = _lib.OUTPUT_FN(_Trampoline(self, "on_output", handle))
        self._c_message = _lib.MESSAGE_FN(_Trampoline(self, "message", handle))
        self._c_diagnostic = _lib.DIAGNOSTIC_FN(_Trampoline(self, "diagnostic", handle))
        lib.velmor_set_message_handler(handle, self._c_message, None)
        lib.velmor_set_diagnostic_handler(handle, self._c_diagnostic, None)
        if on_output is not None:
            lib.velmor_set_output(handle, self._c_output, None)
        _live.add(self)
        if path is not None:
            try:
                self.load_script(path, strict=strict)
            except BaseException:
                self.close()
                raise

    load: _ClassOrInstance[_Loader] = _ClassOrInstance(
        "_load_new",
        "_load_into",
        "Reads a script: ``Brain.load(path)`` makes a new brain, ``brain.load(path)`` reads into ``brain``.",
    )

    @classmethod
    def _load_new(
        cls,
        path: PathArg,
        *,
        encoding: str = "utf-8",
        errors: str = "replace",
        on_output: Optional[OutputCallback] = None,
        on_message: Optional[MessageCallback] = None,
        strict: bool = True,
    ) -> "Brain":
        """Reads a brain from the script file at ``path`` and returns it.

        Called on a brain (``brain.load(path)``), it reads the script into
        that brain instead, as :meth:`load_script` does, and returns it; the
        settings given are changed first, those not given stay.

        Raises :class:`velmor.BrainFileError` when the file cannot be read and
        :class:`velmor.ScriptError` (with ``file``, ``line``, ``text`` and
        every finding in ``diagnostics``) when lines of it have errors. With
        ``strict=False`` a script with line errors still gives a brain,
        holding what the other lines built, and the findings are in
        :attr:`diagnostics` (and logged). The brain starts asleep: call
        :meth:`wake` for volition.
        """
        return cls(
            path,
            encoding=encoding,
            errors=errors,
            on_output=on_output,
            on_message=on_message,
            strict=strict,
        )

    def _load_into(
        self,
        path: PathArg,
        *,
        encoding: Optional[str] = None,
        errors: Optional[str] = None,
        on_output: Optional[OutputCallback] = None,
        on_message: Optional[MessageCallback] = None,
        strict: bool = True,
    ) -> "Brain":
        """``brain.load(path)``: reads the script into this brain, as :meth:`load_script` does, and returns it.

        The settings given are changed first, so that ``on_output`` hears
        the start-up clauses; those not given stay as they were. Raises what
        :meth:`load_script` raises (the brain stays open).
        """
        if encoding is not None:
            "".encode(encoding)
            self.encoding = encoding
        if errors is not None:
            self.errors = errors
        if on_output is not None:
            self.on_output = on_output
        if on_message is not None:
            self.on_message = on_message
        self.load_script(path, strict=strict)
        return self

    # ------------------------------------------------------------------
    # Lifetime

    def close(self) -> None:
        """Runs the brain's Finalize clauses, stops its timer and frees it.

        Closing twice does nothing. Any other use afterwards raises
        :class:`velmor.BrainClosedError`. Must not be called from one of
        this brain's own callbacks (raises :class:`velmor.VelmorError`).
        """
        if _inside().get(self._key):
            raise VelmorError("a brain cannot be closed from its own callback; close it after the call returns")
        with self._lock:
            handle = self._handle
            if handle is None:
                return
            _lib.library().velmor_free(handle)
            self._handle = None
        _live.discard(self)

    @property
    def closed(self) -> bool:
        """True once the brain is closed."""
        return self._handle is None

    def __enter__(self) -> "Brain":
        self._check_open()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle is None:
            return
        self._handle = None
        try:
            _free_later(handle, (self._c_output, self._c_message, self._c_diagnostic))
        except Exception:  # no threads any more: the interpreter is going away
            pass

    def __repr__(self) -> str:
        what = repr(self.path) if self.path else "empty"
        state = " closed" if self._handle is None else ""
        return "<velmor.Brain %s%s>" % (what, state)

    # ------------------------------------------------------------------
    # Scripts and files

    def load_script(self, path: PathArg, *, strict: bool = True) -> None:
        """Replaces this brain's model and conversation by a fresh one read from ``path``.

        The old model's Finalize clauses run first, the new one's Initialize
        clauses after. Callbacks, options and encoding are kept. A relative
        path is taken against the current directory.

        Raises :class:`velmor.BrainFileError` when the file cannot be read
        and :class:`velmor.ScriptError` when it is no brain at all (empty,
        or with neither the header line nor any script line: what
        :func:`velmor.check` reports as an error), in both cases leaving the
        brain unchanged, also with ``strict=False``. Raises
        :class:`velmor.ScriptError` when some lines had errors (the brain
        then holds what the other lines built; with ``strict=False``
        nothing is raised and the findings are in :attr:`diagnostics`).
        What an exception reports is not logged as well.
        """
        self._read_script(path, strict, "loading", lambda h, raw: int(_lib.library().velmor_load(h, raw)))

    def save(self, path: PathArg) -> None:
        """Writes the model, with everything the conversation changed or added, as a script file.

        The file is written beside the target and then renamed into place,
        so a failure leaves the old file intact; it raises
        :class:`velmor.BrainFileError`.
        """
        raw = _path(path)
        shown = os.fsdecode(raw)
        with self._use() as h:
            status, _diags, messages = self._collect(lambda: int(_lib.library().velmor_save(h, raw)))
        if status == _STATUS_WRITE or status == _STATUS_FILE:
            raise BrainFileError(_file_message("cannot write brain file", shown, messages), shown, messages)
        self._pass_on(messages)
        if status != _STATUS_OK:
            raise VelmorError("saving %s: %s" % (shown, _status_text(status)))

    def reload(self, path: Optional[PathArg] = None, *, strict: bool = True) -> List[str]:
        """Reads the script again (``path``, else the one last read) and keeps the conversation.

        Facts, the current state, mode, procedure and step and the stacks
        stay, where their names still exist. Returns what could not be kept,
        one text each (``[]`` when everything was). Raises as
        :meth:`load_script` does.
        """
        if path is None:
            if self.path is None:
                raise VelmorError("this brain was not read from a script; give the path to reload")
            path = self.path
        fn = self._optional("velmor_reload")
        return self._read_script(path, strict, "reloading", lambda h, raw: int(fn(h, raw)), keep_messages=True)

    def _read_script(
        self, path: PathArg, strict: bool, what: str, call: Callable[[int, bytes], int], keep_messages: bool = False
    ) -> List[str]:
        """A load or reload: the one place that turns its status, diagnostics and messages into results.

        Messages go into the exception when one is raised; otherwise to
        :attr:`on_message` (or the logger), or, with ``keep_messages``, back
        to the caller.
        """
        raw = _path(path)
        shown = os.fsdecode(raw)
        with self._use() as h:
            status, diags, messages = self._collect(lambda: call(h, raw))
            if status == _STATUS_FILE:
                raise BrainFileError(_file_message("cannot read brain file", shown, messages), shown, messages)
            if status == _STATUS_FORMAT:
                raise ScriptError([_file_diagnostic(shown, m) for m in messages] or
                                  [_file_diagnostic(shown, "not a brain: " + shown)], shown)
            self.path = shown
            self.diagnostics = diags
            self._find_lookup_folder(shown)
        if status == _STATUS_SCRIPT and strict:
            raise ScriptError(diags + [_file_diagnostic(shown, m) for m in messages], shown)
        for d in diags:
            log.warning("%s", d)
        if not keep_messages:
            self._pass_on(messages)
        if status not in (_STATUS_OK, _STATUS_SCRIPT):
            raise VelmorError("%s %s: %s" % (what, shown, _status_text(status)))
        return messages if keep_messages else []

    def _find_lookup_folder(self, script: str) -> None:
        """Points a relative common-sense folder that the current directory lacks at the one the script sees.

        A brain names its database in the fact ``LorewellFolder`` (as the demo
        does), relative to where it is meant to run from; the engine reads it
        against the current directory. Run from elsewhere, the folder is
        looked for from the script's own folder and then each folder above
        it, and the first that holds a database is set as the fact. A folder
        found from the current directory, an absolute one, and one found
        nowhere are left as they are.
        """
        folder = self.facts.get(_LOOKUP_FACT)
        found = _lookup_folder_for(script, folder) if folder else None
        if found is not None:
            self.facts[_LOOKUP_FACT] = found

    def save_snapshot(self, path: PathArg) -> None:
        """Writes a snapshot: the model plus where the conversation stands (mode, state, procedure and step, hit counts, stacks, volition clocks).

        Written atomically; raises :class:`velmor.BrainFileError` when it cannot be.
        """
        fn = self._optional("velmor_snapshot_save")
        raw = _path(path)
        shown = os.fsdecode(raw)
        with self._use() as h:
            status, _diags, messages = self._collect(lambda: fn(h, raw))
        if status in (_STATUS_WRITE, _STATUS_FILE):
            raise BrainFileError(_file_message("cannot write snapshot", shown, messages), shown, messages)
        self._pass_on(messages)
        if status != _STATUS_OK:
            raise VelmorError("saving snapshot %s: %s" % (shown, _status_text(status)))

    def load_snapshot(self, path: PathArg) -> None:
        """Replaces this brain by the one a snapshot holds, conversation included.

        A snapshot of a conversation over a shared model is restored over the
        model this brain converses over (see :class:`velmor.Model`). Raises
        :class:`velmor.BrainFileError` when the file cannot be read and
        :class:`velmor.SnapshotFormatError` (or one of its subclasses, which
        say why) when it is no snapshot this brain can take; the brain is
        unchanged then.
        """
        fn = self._optional("velmor_snapshot_load")
        raw = _path(path)
        shown = os.fsdecode(raw)
        with self._use() as h:
            status, diags, messages = self._collect(lambda: fn(h, raw))
        if status == _STATUS_FILE:
            raise BrainFileError(_file_message("cannot read snapshot", shown, messages), shown, messages)
        _raise_refused_snapshot(status, shown, messages)
        self._pass_on(messages + [str(d) for d in diags])
        if status != _STATUS_OK:
            raise VelmorError("loading snapshot %s: %s" % (shown, _status_text(status)))

    def snapshot(self) -> bytes:
        """The snapshot of this brain as :meth:`save_snapshot` would write it, in memory.

        For a conversation over a shared model (:class:`velmor.Model`) it
        holds only the conversation's own state and changes, and the model's
        identity: a few KB, whatever the size of the brain. Give it to
        :meth:`restore_snapshot` or :meth:`velmor.Model.restore`.
        """
        fn = self._optional("velmor_snapshot_text")
        got: List[bytes] = []
        keep = _lib.OUTPUT_FN(lambda _user, text: got.append(bytes(text or b"")))
        with self._use() as h:
            status, _diags, messages = self._collect(lambda: int(fn(h, keep, None)))
        self._pass_on(messages)
        if status != _STATUS_OK or not got:
            raise VelmorError("snapshot: %s" % _status_text(status))
        return got[0]

    def restore_snapshot(self, data: Union[bytes, bytearray]) -> List[str]:
        """Replaces this brain by the one the snapshot ``data`` holds (from :meth:`snapshot`).

        As :meth:`load_snapshot`, from memory. A snapshot of a conversation
        made over an earlier version of the model is moved over to this one;
        returns what could not be kept, one text each (``[]`` otherwise).
        """
        fn = self._optional("velmor_snapshot_load_text")
        raw = _snapshot_bytes(data)
        with self._use() as h:
            status, diags, messages = self._collect(lambda: int(fn(h, raw, b"snapshot")))
        _raise_refused_snapshot(status, "snapshot", messages)
        if status != _STATUS_OK:
            raise VelmorError("restoring a snapshot: %s" % _status_text(status))
        return messages + [str(d) for d in diags]

    @property
    def identity(self) -> str:
        """The identity of the model this brain converses over: 32 hexadecimal digits.

        A hash of every byte its script read took in (INCLUDE files too), as
        :attr:`velmor.Model.identity` gives it; the same bytes give the same
        identity, an edited script another.
        """
        fn = self._optional("velmor_brain_identity")
        with self._use() as h:
            return self._read(fn, h).decode("ascii", "replace")

    # ------------------------------------------------------------------
    # Conversation

    def reply(self, text: Text) -> str:
        """Answers ``text`` with one conversation cycle and returns what the brain said.

        The texts are joined by two blanks (:meth:`replies` gives them one
        by one). Output queued since the last call (start-up clauses,
        volition) comes first. With :attr:`on_output` set the texts go to it
        instead and the result is ``""``.
        """
        return "  ".join(self.replies(text))

    def replies(self, text: Text) -> List[str]:
        """Answers ``text`` with one conversation cycle and returns the output texts one by one.

        As :meth:`reply`, but a list; ``[]`` when :attr:`on_output` is set.
        Empty texts (of responses that only act, such as a task list) are
        left out, here and everywhere else.
        """
        data = self._text(text)
        lib = _lib.library()
        with self._use() as h:
            lib.velmor_reply(h, data, None, 0)
            texts = self._last_texts(h) if self._on_output is None else []
        return [self._str(t) for t in texts if t]

    def take_output(self) -> str:
        """Returns the output queued without an input (start-up clauses, volition), joined by two blanks, and empties the queue.

        Nothing is queued while :attr:`on_output` is set.
        """
        return "  ".join(self.take_outputs())

    def take_outputs(self) -> List[str]:
        """As :meth:`take_output`, but the texts one by one."""
        lib = _lib.library()
        with self._use() as h:
            # The queue is taken only when it fits the buffer; the timer
            # may add to it between measuring and taking, so measure again.
            while True:
                size = lib.velmor_take_output(h, None, 0) + 1
                buf = ctypes.create_string_buffer(size)
                if lib.velmor_take_output(h, buf, size) < size:
                    break
            texts = self._last_texts(h)
        return [self._str(t) for t in texts if t]

    def respond_for(self, name: Text) -> None:
        """Fires the named pattern or step pattern with an empty input.

        Raises KeyError when no pattern or step pattern has that name.
        """
        data = self._text(name)
        with self._use() as h:
            status = _lib.library().velmor_respond_for(h, data)
        if status == _STATUS_ARGUMENT:
            raise KeyError(name)

    def submit(self, text: Text) -> None:
        """Answers ``text`` with one conversation cycle without collecting a reply.

        What the brain says goes to :attr:`on_output`, or is queued for
        :meth:`take_output` and the next :meth:`reply` (as a classic host's
        ``RequestResponseFor``).
        """
        data = self._text(text)
        fn = self._optional("velmor_submit")
        with self._use() as h:
            fn(h, data)

    def seed(self, seed: int) -> None:
        """Seeds this brain's random generator (response choice, random members) for repeatable conversations."""
        with self._use() as h:
            _lib.library().velmor_seed(h, int(seed) & 0xFFFFFFFF)

    @property
    def on_output(self) -> Optional[OutputCallback]:
        """A function that receives every output text (``str``) as it is produced, or None.

        It is called on the thread that called the brain, or on the brain's
        volition timer thread for what the brain says by itself. While it is
        set, :meth:`reply` returns ``""`` and nothing is queued. Set None to
        have output returned by :meth:`reply` and :meth:`take_output` again.
        """
        return self._on_output

    @on_output.setter
    def on_output(self, fn: Optional[OutputCallback]) -> None:
        if fn is not None and not callable(fn):
            raise TypeError("on_output must be callable or None")
        with self._use() as h:
            self._on_output = fn
            _lib.library().velmor_set_output(h, self._c_output if fn is not None else _NULL_OUTPUT, None)

    @property
    def on_message(self) -> Optional[MessageCallback]:
        """A function that receives the engine's messages (``str``), or None for the ``"velmor"`` logger.

        Messages are what a classic host shows in message boxes: what a
        task could not read or write, what a reload could not keep. Script
        errors of a load and failed saves raise exceptions instead.
        """
        return self._on_message

    @on_message.setter
    def on_message(self, fn: Optional[MessageCallback]) -> None:
        if fn is not None and not callable(fn):
            raise TypeError("on_message must be callable or None")
        self._check_open()
        self._on_message = fn

    # ------------------------------------------------------------------
    # Facts, states, modes, procedures, collections

    @property
    def facts(self) -> "Facts":
        """The brain's facts, a mapping of names to values (``str``).

        ``brain.facts["NAME"]`` reads a fact (KeyError when it was never
        set; ``brain.facts.get("NAME")`` gives None then), ``brain.facts["NAME"]
        = "Ann"`` sets one, iteration gives the names in the brain's order.
        Names are matched as the engine matches them, without regard to case.
        """
        self._check_open()
        return Facts(self)

    @property
    def state(self) -> Optional[str]:
        """The current state's name, or None when there is none. Set it to switch to a state."""
        with self._use() as h:
            raw = self._read(_lib.library().velmor_get_state, h)
        return self._str(raw) or None

    @state.setter
    def state(self, name: Text) -> None:
        data = self._text(name)
        with self._use() as h:
            _lib.library().velmor_set_state(h, data)

    def clear_state(self) -> None:
        """Leaves the brain in no state: :attr:`state` is None afterwards."""
        fn = self._optional("velmor_clear_state")
        with self._use() as h:
            fn(h)

    def reset_hits(self) -> None:
        """Sets the hit count of every pattern of every mode to 0 (what thresholds compare)."""
        fn = self._optional("velmor_reset_hits")
        with self._use() as h:
            fn(h)

    def add_state(self, name: Text) -> None:
        """Registers a state, so that the brain can switch to it."""
        data = self._text(name)
        with self._use() as h:
            _lib.library().velmor_add_state(h, data)

    @property
    def mode(self) -> str:
        """The current mode's name. Set it to change the mode (KeyError when the brain has no such mode)."""
        with self._use() as h:
            raw = self._read(_lib.library().velmor_get_mode, h)
        return self._str(raw)

    @mode.setter
    def mode(self, name: Text) -> None:
        data = self._text(name)
        with self._use() as h:
            status = _lib.library().velmor_set_mode(h, data)
        if status == _STATUS_ARGUMENT:
            raise KeyError(name)

    @property
    def procedure(self) -> Optional[str]:
        """The active procedure's name, or None when no procedure is active."""
        with self._use() as h:
            raw = self._read(_lib.library().velmor_get_proc, h)
        return self._str(raw) or None

    @property
    def step(self) -> Optional[str]:
        """The active procedure's current step, or None."""
        with self._use() as h:
            raw = self._read(_lib.library().velmor_get_step, h)
        return self._str(raw) or None

    def start_procedure(self, name: Text) -> None:
        """Starts a procedure; its first step's prompt is spoken.

        Raises KeyError when the brain has no procedure of that name (a
        procedure that was active stays so).
        """
        data = self._text(name)
        with self._use() as h:
            status = _lib.library().velmor_start_proc(h, data)
        if status == _STATUS_ARGUMENT:
            raise KeyError(name)

    def goto_step(self, name: Text) -> None:
        """Moves the active procedure to the named step.

        Raises :class:`velmor.VelmorError` when no procedure is active and
        KeyError when the active procedure has no step of that name; the
        procedure then stays where it was.
        """
        data = self._text(name)
        lib = _lib.library()
        with self._use() as h:
            status = lib.velmor_goto_step(h, data)
            active = status == _STATUS_ARGUMENT and bool(self._read(lib.velmor_get_proc, h))
        if status == _STATUS_ARGUMENT:
            if not active:
                raise VelmorError("no procedure is active: start one before moving it to a step")
            raise KeyError(name)

    def halt_procedure(self) -> None:
        """Halts the active procedure; nothing happens when none is active (see :attr:`procedure`)."""
        with self._use() as h:
            _lib.library().velmor_halt_proc(h)

    def collection(self, name: Text, *, create: bool = False) -> "Collection":
        """The collection of words and phrases called ``name``, as a list-like view.

        Raises KeyError when the brain has no such collection, unless
        ``create`` is true: then an empty one is made when there is none
        (:attr:`collections` lists the names).
        """
        col = Collection(self, name)
        if not col.exists:
            if not create:
                raise KeyError(name)
            fn = self._optional("velmor_collection_clear")
            with self._use() as h:
                # Adding a member makes the collection; the member goes again.
                _lib.library().velmor_collection_add(h, col._name, b"")
                fn(h, col._name)
            if not col.exists:
                raise ValueError("a collection needs a name")
        return col

    @property
    def collections(self) -> List[str]:
        """The names of the brain's collections, in name order (letter case ignored)."""
        count_fn = self._optional("velmor_collection_name_count")
        name_fn = self._optional("velmor_collection_name")
        with self._use() as h:
            raw = [self._read(name_fn, h, i) for i in range(max(count_fn(h), 0))]
        return [self._str(n) for n in raw]

    # ------------------------------------------------------------------
    # Stacks and named objects

    @property
    def input_stack(self) -> "Stack":
        """The last 100 inputs, newest first, as a live sequence; :meth:`Stack.push` adds one."""
        self._check_open()
        return Stack(self, "input")

    @property
    def output_stack(self) -> "Stack":
        """The last 100 output texts that were not blank, newest first, as a live sequence."""
        self._check_open()
        return Stack(self, "output")

    def modify(self, name: Text, field: Text, value: Text) -> None:
        """Sets one field of the object called ``name`` (its NAME-OBJECT name, letter case ignored).

        ``field`` is a field keyword of the object's class, e.g. a
        fragment's ``"WordFrag"`` or ``"Bonus"``, a response's ``"OutText"``,
        a pattern's ``"HitCount"``; ``value`` the new value as text. Raises
        KeyError when no object has that name. A field the class does not
        have changes nothing, and the brain says so as output, as classic
        hosts see it: ``"Velmor Internal Error.  Unknown Named Object Class
        Field: "`` followed by the name, a blank and the field in capitals.
        """
        n, f, v = self._text(name), self._text(field), self._text(value)
        fn = self._optional("velmor_modify")
        with self._use() as h:
            status = fn(h, n, f, v)
        if status == _STATUS_ARGUMENT:
            raise KeyError(name)

    def delete(self, name: Text) -> None:
        """Takes the object called ``name``, and everything it owns, out of the model.

        Raises KeyError when no object has that name.
        """
        data = self._text(name)
        fn = self._optional("velmor_delete")
        with self._use() as h:
            status = fn(h, data)
        if status == _STATUS_ARGUMENT:
            raise KeyError(name)

    # ------------------------------------------------------------------
    # Volition and options

    def wake(self) -> None:
        """Starts the volition timer (when some pattern has volition).

        The brain then speaks by itself when a pattern's delay has passed:
        to :attr:`on_output` on the timer's thread, or queued for
        :meth:`take_output` and the next :meth:`reply`.
        """
        with self._use() as h:
            _lib.library().velmor_wake(h)

    def sleep(self) -> None:
        """Stops the volition timer and waits for a tick that is running."""
        with self._use() as h:
            _lib.library().velmor_sleep(h)

    @property
    def awake(self) -> bool:
        """True while the volition timer runs: after :meth:`wake` on a brain with volition, until :meth:`sleep` or a new script."""
        fn = self._optional("velmor_awake")
        with self._use() as h:
            return bool(fn(h))

    def set_option(self, option: Union[Option, int], value: int) -> None:
        """Sets an :class:`Option`; ValueError for an option or value the library does not know."""
        with self._use() as h:
            status = _lib.library().velmor_set_option(h, int(option), int(value))
        if status != _STATUS_OK:
            raise ValueError("option %r cannot be set to %r: %s" % (option, value, _status_text(status)))

    # ------------------------------------------------------------------
    # Looking inside

    def objects(self) -> List[ModelObject]:
        """Every object of the model, owners before what they own, in model order."""
        found: List[ModelObject] = []
        dec = self._str

        def visit(_user: Optional[int], info_p: Any) -> int:
            i = info_p.contents
            found.append(
                ModelObject(
                    kind=_kind(i.kind),
                    id=int(i.id),
                    owner=int(i.owner),
                    index=int(i.index),
                    name=dec(i.name or b""),
                    file=os.fsdecode(i.file or b""),
                    line=int(i.line),
                    type=dec(i.type or b""),
                    text=dec(i.text or b""),
                    bonus=int(i.bonus),
                    penalty=int(i.penalty),
                    hits=int(i.hits),
                )
            )
            return 0

        fn = _lib.OBJECT_FN(visit)
        with self._use() as h:
            _lib.library().velmor_walk(h, fn, None)
        return found

    # ------------------------------------------------------------------
    # Internals

    def _optional(self, name: str) -> Callable[..., int]:
        lib = _lib.library()
        fn = getattr(lib, name, None)
        if fn is None:
            raise VelmorError("the loaded libvelmor (%s, version %s) has no %s" % (_lib.library_path(), library_version(), name))
        return fn  # type: ignore[no-any-return]

    def _check_open(self) -> None:
        if self._handle is None:
            raise BrainClosedError("this brain is closed")

    @contextmanager
    def _use(self) -> Iterator[int]:
        """Holds the brain for a call: its handle, guarded against close() and other threads."""
        if _inside().get(self._key):
            # Inside our own callback: the engine holds this brain's lock for
            # this thread already, and may be inside close() on it.
            # (close() lets go of the handle only after velmor_free returned.)
            if self._handle is None:
                raise BrainClosedError("this brain is closed")
            yield self._handle
            return
        with self._lock:
            if self._handle is None:
                raise BrainClosedError("this brain is closed")
            yield self._handle

    def _text(self, text: Text) -> bytes:
        if isinstance(text, str):
            data = text.encode(self.encoding, "surrogateescape")
        elif isinstance(text, (bytes, bytearray, memoryview)):
            data = bytes(text)
        else:
            raise TypeError("a text must be str or bytes, not %s" % type(text).__name__)
        if b"\0" in data:
            raise ValueError("a text for the engine cannot hold a NUL character")
        return data

    def _str(self, raw: Optional[bytes]) -> str:
        return (raw or b"").decode(self.encoding, self.errors)

    @staticmethod
    def _read(fn: Callable[..., int], *args: Any) -> bytes:
        """Reads a text through a function of the bounded-buffer rule, growing the buffer as needed."""
        size = 256
        while True:
            buf = ctypes.create_string_buffer(size)
            n = fn(*args, buf, size)
            if n < size:
                return buf.raw[:n]
            size = n + 1

    def _last_texts(self, h: int) -> List[bytes]:
        lib = _lib.library()
        count = lib.velmor_last_count(h)
        return [self._read(lib.velmor_last_text, h, i) for i in range(max(count, 0))]

    def _collect(self, call: Callable[[], int]) -> Tuple[int, List[Diagnostic], List[str]]:
        """Runs a load or save, keeping the diagnostics and messages it causes on this thread."""
        diags: List[Diagnostic] = []
        messages: List[str] = []
        outer = self._collecting
        self._collecting = (threading.get_ident(), diags, messages)
        try:
            status = call()
        finally:
            self._collecting = outer
        return status, diags, messages

    def _pass_on(self, messages: List[str]) -> None:
        for m in messages:
            self._message(m)

    def _message(self, text: str) -> None:
        if self._on_message is not None:
            self._on_message(text)
        else:
            log.warning("%s", text)

    def _dispatch(self, kind: str, arg: Any) -> None:
        """Runs on the engine's call: the thread that called the brain, or its timer thread."""
        collecting = self._collecting
        if collecting is not None and collecting[0] != threading.get_ident():
            collecting = None
        if kind == "on_output":
            fn = self._on_output
            if fn is not None and arg:
                fn(self._str(arg))
        elif kind == "message":
            text = self._str(arg)
            if collecting is not None:
                collecting[2].append(text)
            else:
                self._message(text)
        elif kind == "diagnostic":
            diag = _diagnostic(arg.contents, self._str)
            if collecting is not None:
                collecting[1].append(diag)
            else:
                self._message(str(diag))


class Facts(Mapping[str, str]):
    """The facts of a brain, as ``brain.facts`` gives them: a live view, not a copy.

    Read with ``facts["NAME"]`` (KeyError for a fact never set) or
    ``facts.get("NAME")``, set with ``facts["NAME"] = value`` or
    :meth:`update`. The engine cannot forget a fact, so there is no ``del``.
    """

    def __init__(self, brain: Brain) -> None:
        self._brain = brain

    def __getitem__(self, name: Text) -> str:
        b = self._brain
        data = b._text(name)
        lib = _lib.library()
        with b._use() as h:
            value = b._read(lib.velmor_get_fact, h, data)
            if value == b"#" and not self._has(h, data):
                raise KeyError(name)
        return b._str(value)

    def __setitem__(self, name: Text, value: Text) -> None:
        b = self._brain
        n, v = b._text(name), b._text(value)
        with b._use() as h:
            _lib.library().velmor_set_fact(h, n, v)

    def update(self, *others: Mapping[str, Text], **facts: Text) -> None:
        """Sets several facts at once."""
        for other in others:
            for k, v in other.items():
                self[k] = v
        for k, v in facts.items():
            self[k] = v

    def _names(self, h: int) -> List[bytes]:
        lib = _lib.library()
        return [self._brain._read(lib.velmor_fact_name, h, i) for i in range(max(lib.velmor_fact_count(h), 0))]

    def _has(self, h: int, name: bytes) -> bool:
        # A fact set to "#" reads as one never set; the library tells them
        # apart. An older library without velmor_has_fact is asked for the
        # names instead.
        lib = _lib.library()
        if hasattr(lib, "velmor_has_fact"):
            return bool(lib.velmor_has_fact(h, name))
        folded = name.decode("latin-1").casefold()
        return any(n.decode("latin-1").casefold() == folded for n in self._names(h))

    def __contains__(self, name: object) -> bool:
        if not isinstance(name, (str, bytes, bytearray)):
            return False
        b = self._brain
        data = b._text(name)
        with b._use() as h:
            return self._has(h, data)

    def __iter__(self) -> Iterator[str]:
        b = self._brain
        with b._use() as h:
            names = self._names(h)
        return iter([b._str(n) for n in names])

    def __len__(self) -> int:
        b = self._brain
        with b._use() as h:
            return max(int(_lib.library().velmor_fact_count(h)), 0)

    def __repr__(self) -> str:
        return "<velmor facts %r>" % (dict(self),)


class Collection:
    """A collection of a brain: its members in order, as ``brain.collection(name)`` gives them.

    ``len()``, iteration, indexing and ``in`` (an exact member) work as on a
    list; :meth:`add`, :meth:`remove` and :meth:`clear` change it.
    """

    def __init__(self, brain: Brain, name: Text) -> None:
        self._brain = brain
        self._name = brain._text(name)
        self.name: str = brain._str(self._name)

    @property
    def exists(self) -> bool:
        """True when the brain has a collection of this name."""
        with self._brain._use() as h:
            return bool(_lib.library().velmor_collection_count(h, self._name) >= 0)

    def __len__(self) -> int:
        with self._brain._use() as h:
            return max(int(_lib.library().velmor_collection_count(h, self._name)), 0)

    def members(self) -> List[str]:
        """The members, in the collection's order."""
        b = self._brain
        lib = _lib.library()
        with b._use() as h:
            count = max(lib.velmor_collection_count(h, self._name), 0)
            raw = [b._read(lib.velmor_collection_member, h, self._name, i) for i in range(count)]
        return [b._str(m) for m in raw]

    def __iter__(self) -> Iterator[str]:
        return iter(self.members())

    def __getitem__(self, index: int) -> str:
        return self.members()[index]

    def __contains__(self, member: object) -> bool:
        return member in self.members()

    def add(self, member: Text) -> None:
        """Adds a member (creating the collection when there is none)."""
        b = self._brain
        data = b._text(member)
        with b._use() as h:
            _lib.library().velmor_collection_add(h, self._name, data)

    def remove(self, member: Text) -> None:
        """Removes a member; nothing happens when it is not there."""
        b = self._brain
        data = b._text(member)
        with b._use() as h:
            _lib.library().velmor_collection_remove(h, self._name, data)

    def clear(self) -> None:
        """Removes every member."""
        with self._brain._use() as h:
            _lib.library().velmor_collection_clear(h, self._name)

    def matches(self, text: Text) -> bool:
        """True when some member occurs in ``text`` as a whole word or words, letter case ignored.

        This is the engine's membership test (the classic
        ``IsInDataCollection``); ``in`` asks for an exact member instead.
        False when there is no such collection.
        """
        b = self._brain
        data = b._text(text)
        fn = b._optional("velmor_collection_matches")
        with b._use() as h:
            return bool(fn(h, self._name, data))

    def load(self, path: PathArg) -> None:
        """Replaces the members by the lines of a member file, creating the collection when there is none.

        A sorted collection sorts the lines and keeps each once. Raises
        :class:`velmor.BrainFileError` when the file cannot be read (nothing
        changes then) and ValueError for a collection without a name.
        """
        b = self._brain
        raw = _path(path)
        shown = os.fsdecode(raw)
        fn = b._optional("velmor_collection_load")
        with b._use() as h:
            status = fn(h, self._name, raw)
        if status == _STATUS_FILE:
            raise BrainFileError("cannot read member file %r" % shown, shown)
        if status == _STATUS_ARGUMENT:
            raise ValueError("a collection needs a name to load into")
        if status != _STATUS_OK:
            raise VelmorError("loading %s: %s" % (shown, _status_text(status)))

    def save(self, path: PathArg) -> None:
        """Writes the members to a member file, one a line, replacing the file atomically.

        Raises KeyError when there is no such collection and
        :class:`velmor.BrainFileError` when the file cannot be written (an
        old file stays intact).
        """
        b = self._brain
        raw = _path(path)
        shown = os.fsdecode(raw)
        fn = b._optional("velmor_collection_save")
        with b._use() as h:
            status = fn(h, self._name, raw)
        if status == _STATUS_ARGUMENT:
            raise KeyError(self.name)
        if status == _STATUS_WRITE:
            raise BrainFileError("cannot write member file %r" % shown, shown)
        if status != _STATUS_OK:
            raise VelmorError("saving %s: %s" % (shown, _status_text(status)))

    def set_unsorted(self) -> None:
        """From now on keeps members in the order they are added (and a member file's lines in file order).

        The members held keep their order. Nothing happens when there is no
        such collection.
        """
        b = self._brain
        fn = b._optional("velmor_collection_set_unsorted")
        with b._use() as h:
            fn(h, self._name)

    def __repr__(self) -> str:
        return "<velmor collection %r %r>" % (self.name, self.members() if not self._brain.closed else "closed")


class Stack(Sequence[str]):
    """The input or output stack of a brain, newest first: a live view, not a copy.

    ``len()``, indexing (0 the newest, negative indices and slices too) and
    iteration work as on a list; :meth:`push` adds a text as the newest. A
    stack keeps the last 100 texts. Each input the brain answers is pushed
    on the input stack, and each output text that is not blank on the
    output stack.
    """

    def __init__(self, brain: Brain, which: str) -> None:
        self._brain = brain
        self._which = which
        self.name: str = which
        """``"input"`` or ``"output"``."""

    def entries(self) -> List[str]:
        """The texts, newest first."""
        b = self._brain
        count_fn = b._optional("velmor_%s_stack_count" % self._which)
        entry_fn = b._optional("velmor_%s_stack_entry" % self._which)
        with b._use() as h:
            raw = [b._read(entry_fn, h, i) for i in range(max(count_fn(h), 0))]
        return [b._str(t) for t in raw]

    def __len__(self) -> int:
        b = self._brain
        fn = b._optional("velmor_%s_stack_count" % self._which)
        with b._use() as h:
            return max(int(fn(h)), 0)

    @overload
    def __getitem__(self, index: int) -> str: ...

    @overload
    def __getitem__(self, index: slice) -> List[str]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[str, List[str]]:
        return self.entries()[index]

    def __iter__(self) -> Iterator[str]:
        return iter(self.entries())

    def push(self, text: Text) -> None:
        """Pushes a text as the newest entry; nothing is said or answered.

        The output stack takes no empty text.
        """
        b = self._brain
        data = b._text(text)
        fn = b._optional("velmor_%s_stack_push" % self._which)
        with b._use() as h:
            fn(h, data)

    def __repr__(self) -> str:
        return "<velmor %s stack %r>" % (self.name, self.entries() if not self._brain.closed else "closed")


def check(path: PathArg, *, encoding: str = "utf-8", errors: str = "replace") -> List[Diagnostic]:
    """Reads a script as a load would, without a brain, and lints it.

    Returns every reader error and warning, in order. Raises
    :class:`velmor.BrainFileError` when the file cannot be read.
    """
    lib = _lib.library()
    fn = getattr(lib, "velmor_check", None)
    if fn is None:
        raise VelmorError("the loaded libvelmor (%s, version %s) has no velmor_check" % (_lib.library_path(), library_version()))
    raw = _path(path)
    shown = os.fsdecode(raw)
    found: List[Diagnostic] = []

    def take(_user: Optional[int], d_p: Any) -> None:
        found.append(_diagnostic(d_p.contents, lambda b: (b or b"").decode(encoding, errors)))

    c_fn = _lib.DIAGNOSTIC_FN(take)
    n_errors = ctypes.c_int(0)
    n_warnings = ctypes.c_int(0)
    status = fn(raw, c_fn, None, ctypes.byref(n_errors), ctypes.byref(n_warnings))
    if status == _STATUS_FILE:
        raise BrainFileError("cannot read brain file %r" % shown, shown)
    if status != _STATUS_OK:
        raise VelmorError("checking %s: %s" % (shown, _status_text(status)))
    return found


def _diagnostic(d: Any, dec: Callable[[Optional[bytes]], str]) -> Diagnostic:
    return Diagnostic(
        file=os.fsdecode(d.file or b""),
        line=int(d.line),
        severity=Severity.WARNING if d.severity == Severity.WARNING else Severity.ERROR,
        message=dec(d.message),
        text=dec(d.line_text),
        hint=dec(d.hint),
    )


def library_version() -> str:
    """The version of the loaded libvelmor, as "MAJOR.MINOR.PATCH"."""
    return (_lib.library().velmor_version() or b"").decode("ascii", "replace")


def library_path() -> str:
    """Where libvelmor was loaded from."""
    return _lib.library_path()


def _snapshot_bytes(data: Union[bytes, bytearray]) -> bytes:
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("a snapshot is bytes, not %s" % type(data).__name__)
    raw = bytes(data)
    if b"\0" in raw:
        raise SnapshotFormatError("not a snapshot: it holds a NUL byte")
    return raw


def _raise_refused_snapshot(status: int, what: str, messages: List[str]) -> None:
    """The exception of a snapshot the engine refused (the brain unchanged), by its status."""
    refused = {
        _STATUS_FORMAT: (SnapshotFormatError, "not a snapshot:"),
        _STATUS_OTHER_BRAIN: (SnapshotBrainError, "a snapshot of another brain:"),
        _STATUS_VERSION: (SnapshotVersionError, "a snapshot of a later format:"),
        _STATUS_CORRUPT: (SnapshotCorruptError, "a damaged snapshot:"),
    }.get(status)
    if refused is not None:
        cls, text = refused
        raise cls(_file_message(text, what, messages))
    if status == _STATUS_NOMEM:
        raise MemoryError("out of memory restoring " + what)


_LOOKUP_FACT = "LorewellFolder"
_LOOKUP_FIRST_FILE = "Words.str"  # the engine appends the file names to the folder as it is


def _lookup_folder_for(script: str, folder: str) -> Optional[str]:
    """Where a brain's relative common-sense folder is, seen from its script; None to leave it."""
    if os.path.isabs(folder) or os.path.isfile(folder + _LOOKUP_FIRST_FILE):
        return None
    here = os.path.dirname(os.path.abspath(script))
    while True:
        candidate = os.path.join(here, folder)
        if os.path.isfile(candidate + _LOOKUP_FIRST_FILE):
            return candidate
        above = os.path.dirname(here)
        if above == here:
            return None
        here = above


def _path(path: PathArg) -> bytes:
    raw = os.fsencode(os.fspath(path))
    if b"\0" in raw:
        raise ValueError("a path cannot hold a NUL character")
    return raw


def _status_text(status: int) -> str:
    lib = _lib.library()
    text = lib.velmor_status_text(status) if hasattr(lib, "velmor_status_text") else None
    return (text or b"status %d" % status).decode("ascii", "replace")


def _file_diagnostic(path: str, message: str) -> Diagnostic:
    """A finding about a whole file (line 0), from one of the engine's messages."""
    return Diagnostic(file=path, line=0, severity=Severity.ERROR, message=message)


def _file_message(what: str, path: str, messages: List[str]) -> str:
    out = "%s %r" % (what, path)
    if messages:
        out += ": " + "; ".join(messages)
    return out


def _kind(value: int) -> Any:
    try:
        return ObjectKind(value)
    except ValueError:
        return value
