"""The Model class: a script read once, shared by any number of conversations."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, List, Optional, Protocol, Union

from . import _library as _lib
from ._brain import (
    _STATUS_FILE,
    _STATUS_FORMAT,
    _STATUS_NOMEM,
    _STATUS_OK,
    _STATUS_SCRIPT,
    Brain,
    MessageCallback,
    _ClassOrInstance,
    OutputCallback,
    PathArg,
    _diagnostic,
    _file_diagnostic,
    _file_message,
    _path,
    _raise_refused_snapshot,
    _snapshot_bytes,
    _status_text,
    log,
)
from .errors import BrainClosedError, BrainFileError, Diagnostic, ScriptError, VelmorError


class _ModelLoader(Protocol):
    def __call__(self, path: PathArg, *, strict: bool = ..., encoding: str = ..., errors: str = ...) -> "Model": ...


class Model:
    """A brain's model: its script read once, immutable, shared by conversations.

    Load it once and start a conversation per user; each conversation is a
    :class:`velmor.Brain` that holds only its own state (facts, mode,
    procedures, hit counts, what it taught itself) and reads everything else
    from the model, so it costs a few KB however large the brain is, and
    its :meth:`Brain.snapshot` is as small::

        import velmor
        model = velmor.Model.load("examples/demo/demo.vlf")
        ann = model.conversation()
        print(ann.reply("my name is Ann"))
        saved = ann.snapshot()           # bytes: Ann's own state, a few KB
        ann.close()
        again = model.restore(saved)     # Ann's conversation, where it was

    Conversations over one model are independent of each other and may run
    on different threads at once. The model lives as long as the Model or
    any of its conversations does; :meth:`close` gives up this object's
    hold on it.
    """

    def __init__(self, path: PathArg, *, strict: bool = True, encoding: str = "utf-8", errors: str = "replace") -> None:
        """Reads the script at ``path`` into a model. Raises as :meth:`Brain.load` does."""
        "".encode(encoding)
        self.encoding = encoding
        self.errors = errors
        raw = _path(path)
        self.path: str = os.fsdecode(raw)
        """The script the model was read from."""
        self.diagnostics: List[Diagnostic] = []
        """The findings of the last read (warnings, and errors when not strict)."""
        self._lock = threading.RLock()
        self._handle: Optional[int] = None
        self._diags: List[Diagnostic] = []
        self._messages: List[str] = []
        # The callbacks live as long as the model: a reload reports through them.
        self._c_diagnostic = _lib.DIAGNOSTIC_FN(self._on_diagnostic)
        self._c_message = _lib.MESSAGE_FN(self._on_message)
        lib = _lib.library()
        fn = getattr(lib, "velmor_model_load", None)
        if fn is None:
            raise VelmorError("the loaded libvelmor (%s) has no shared models" % _lib.library_path())
        status = ctypes.c_int(0)
        with self._lock:
            self._diags, self._messages = [], []
            handle = fn(raw, self._c_diagnostic, self._c_message, None, ctypes.byref(status))
            diags, messages = self._diags, self._messages
        self._handle = handle or None
        try:
            self._settle(status.value, diags, messages, strict, "loading")
        except BaseException:
            self.close()
            raise

    load: "_ClassOrInstance[_ModelLoader]" = _ClassOrInstance(
        "_load_new", "_load_refused", "Reads a model from a script file: ``Model.load(path)``."
    )

    @classmethod
    def _load_new(
        cls, path: PathArg, *, strict: bool = True, encoding: str = "utf-8", errors: str = "replace"
    ) -> "Model":
        """Reads a model from the script file at ``path`` (as :meth:`Brain.load` reads a brain)."""
        return cls(path, strict=strict, encoding=encoding, errors=errors)

    def _load_refused(
        self, path: PathArg, *, strict: bool = True, encoding: str = "utf-8", errors: str = "replace"
    ) -> "Model":
        # A model never changes its script: called on one, load would
        # otherwise hand back a second model and leave this one as it was.
        raise TypeError(
            "model.load(path) on a model: a model keeps the script it was read from; "
            "read another with velmor.Model.load(path), or this one again with model.reload()"
        )

    # ------------------------------------------------------------------

    def conversation(
        self,
        *,
        on_output: Optional[OutputCallback] = None,
        on_message: Optional[MessageCallback] = None,
    ) -> Brain:
        """A new conversation over the model: a :class:`velmor.Brain` whose start-up clauses have run.

        What they said is returned by its first :meth:`Brain.take_output` or
        :meth:`Brain.reply` (or goes to ``on_output``). The brain has the
        model's encoding.
        """
        brain = self._new_brain(on_output, on_message)
        try:
            with brain._use() as h:
                status, _diags, messages = brain._collect(lambda: int(_lib.library().velmor_load_model(h, self._use())))
            brain._pass_on(messages)
            if status != _STATUS_OK:
                raise VelmorError("a conversation over %s: %s" % (self.path, _status_text(status)))
            brain._find_lookup_folder(self.path)  # as for a brain read from the script
        except BaseException:
            brain.close()
            raise
        return brain

    def restore(
        self,
        data: Union[bytes, bytearray],
        *,
        on_output: Optional[OutputCallback] = None,
        on_message: Optional[MessageCallback] = None,
    ) -> Brain:
        """The conversation a snapshot holds (:meth:`Brain.snapshot`), restored over this model.

        A snapshot of a conversation over this model comes back exactly; one
        over an earlier version of it (the same script, edited) is moved over
        as :meth:`Brain.reload` moves a conversation, and what could not be
        kept goes to ``on_message`` (or the ``"velmor"`` logger). A whole-brain
        snapshot comes back as the brain it was. No start-up clause runs.
        Raises :class:`velmor.SnapshotBrainError` for a snapshot of another
        brain, and the other :class:`velmor.SnapshotFormatError` subclasses
        for one that is damaged, of a later format or no snapshot.
        """
        raw = _snapshot_bytes(data)
        brain = self._new_brain(on_output, on_message)
        try:
            with brain._use() as h:
                status, diags, messages = brain._collect(
                    lambda: int(_lib.library().velmor_model_restore(h, self._use(), raw, len(raw)))
                )
            _raise_refused_snapshot(status, "snapshot", messages)
            if status != _STATUS_OK:
                raise VelmorError("restoring a snapshot over %s: %s" % (self.path, _status_text(status)))
            brain._pass_on(messages + [str(d) for d in diags])
            brain._find_lookup_folder(self.path)
        except BaseException:
            brain.close()
            raise
        return brain

    def reload(self, *, strict: bool = True) -> None:
        """Reads the script again into a new version of the model.

        Conversations started or restored from now on run over the new
        version; those running keep theirs until :meth:`Brain.reload` of the
        script moves them over. Raises as :meth:`load` does; on an error the
        model is unchanged (with ``strict`` and line errors, the new version
        is in place, holding what the other lines built).
        """
        with self._lock:
            handle = self._use()
            self._diags, self._messages = [], []
            status = int(_lib.library().velmor_model_reload(handle))
            diags, messages = self._diags, self._messages
        self._settle(status, diags, messages, strict, "reloading")

    @property
    def identity(self) -> str:
        """The model's identity: 32 hexadecimal digits, a hash of every byte its read took in."""
        return Brain._read(_lib.library().velmor_model_identity, self._use()).decode("ascii", "replace")

    # ------------------------------------------------------------------

    def close(self) -> None:
        """Gives up this object's hold on the model; conversations over it go on. Closing twice does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
        if handle:
            _lib.library().velmor_model_release(handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "Model":
        self._use()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # the interpreter is going away
            pass

    def __repr__(self) -> str:
        return "<velmor.Model %r%s>" % (self.path, " closed" if self._handle is None else "")

    # ------------------------------------------------------------------

    def _use(self) -> int:
        handle = self._handle
        if handle is None:
            raise BrainClosedError("this model is closed")
        return handle

    def _new_brain(self, on_output: Optional[OutputCallback], on_message: Optional[MessageCallback]) -> Brain:
        brain = Brain(encoding=self.encoding, errors=self.errors, on_output=on_output, on_message=on_message)
        brain.path = self.path
        return brain

    def _str(self, raw: Optional[bytes]) -> str:
        return (raw or b"").decode(self.encoding, self.errors)

    def _on_diagnostic(self, _user: Optional[int], d_p: Any) -> None:
        self._diags.append(_diagnostic(d_p.contents, self._str))

    def _on_message(self, _user: Optional[int], text: Optional[bytes]) -> None:
        self._messages.append(self._str(text))

    def _settle(self, status: int, diags: List[Diagnostic], messages: List[str], strict: bool, what: str) -> None:
        """Turns a load's or reload's status, findings and messages into results (as Brain does)."""
        if status == _STATUS_FILE:
            raise BrainFileError(_file_message("cannot read brain file", self.path, messages), self.path, messages)
        if status == _STATUS_FORMAT:
            raise ScriptError([_file_diagnostic(self.path, m) for m in messages] or
                              [_file_diagnostic(self.path, "not a brain: " + self.path)], self.path)
        if status == _STATUS_NOMEM:
            raise MemoryError("out of memory %s %s" % (what, self.path))
        self.diagnostics = diags
        if status == _STATUS_SCRIPT and strict:
            raise ScriptError(diags + [_file_diagnostic(self.path, m) for m in messages], self.path)
        for d in diags:
            log.warning("%s", d)
        for m in messages:
            log.warning("%s", m)
        if status not in (_STATUS_OK, _STATUS_SCRIPT):
            raise VelmorError("%s %s: %s" % (what, self.path, _status_text(status)))
