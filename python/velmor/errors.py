"""The exceptions of the velmor package and the findings about script lines."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import List, Optional, Sequence


class Severity(enum.IntEnum):
    """How bad a finding about a script line is."""

    ERROR = 0
    WARNING = 1


@dataclass(frozen=True)
class Diagnostic:
    """One finding about a script line, as the engine reported it.

    Attributes:
        file: the script file as named (an included file's own name).
        line: 1-based line number in that file, 0 for the whole file.
        severity: :class:`Severity.ERROR` or :class:`Severity.WARNING`.
        message: the engine's text, e.g. ``"Mode Error In Line 2"``.
        text: the line as read, ``""`` for none.
        hint: what happens and how to mend it, or ``""``.
    """

    file: str
    line: int
    severity: Severity
    message: str
    text: str = ""
    hint: str = ""

    def __str__(self) -> str:
        where = "%s:%d" % (self.file, self.line) if self.line else self.file
        kind = "" if self.severity == Severity.ERROR else "warning: "
        out = "%s: %s%s" % (where, kind, self.message)
        if self.text:
            out += ": " + self.text.strip()
        return out


class VelmorError(Exception):
    """Base class of every error the velmor package raises."""


class LibraryNotFoundError(VelmorError, ImportError):
    """libvelmor could not be loaded; ``tried`` lists each place and why it failed."""

    def __init__(self, message: str, tried: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.tried: List[str] = list(tried)


class BrainClosedError(VelmorError):
    """The brain was closed; create or load another one."""


class BrainFileError(VelmorError, OSError):
    """A brain file could not be read or written (missing, a folder, no permission, a full disk).

    ``filename`` is the path; ``messages`` holds what the engine said about it.
    A failed read leaves the brain as it was; a failed write leaves the old file intact.
    """

    def __init__(self, message: str, filename: str, messages: Sequence[str] = ()) -> None:
        VelmorError.__init__(self, message)
        self.filename = filename
        self.messages: List[str] = list(messages)

    def __str__(self) -> str:
        return str(self.args[0])


class SnapshotFormatError(VelmorError, ValueError):
    """A file given as a snapshot is no snapshot (or of a kind this library cannot read).

    The subclasses tell why a snapshot was refused when it is one; the brain
    is unchanged in every case.
    """


class SnapshotBrainError(SnapshotFormatError):
    """A snapshot of a conversation over another brain: neither this model nor an earlier version of it."""


class SnapshotVersionError(SnapshotFormatError):
    """A snapshot of a later format than the loaded library reads."""


class SnapshotCorruptError(SnapshotFormatError):
    """A damaged snapshot: cut short, bytes changed (its checksum does not match), or parts that do not read."""


class ScriptError(VelmorError):
    """A script was read but some of its lines had errors.

    ``file``, ``line``, ``text`` and ``message`` describe the first error;
    ``diagnostics`` holds every finding (errors and warnings) in order.
    """

    def __init__(self, diagnostics: Sequence[Diagnostic], path: Optional[str] = None) -> None:
        self.diagnostics: List[Diagnostic] = list(diagnostics)
        errors = [d for d in self.diagnostics if d.severity == Severity.ERROR]
        first = errors[0] if errors else (self.diagnostics[0] if self.diagnostics else None)
        self.file: str = first.file if first else (path or "")
        self.line: int = first.line if first else 0
        self.text: str = first.text if first else ""
        self.message: str = first.message if first else "the script has errors"
        if first is None:
            summary = "%s: the script has errors" % (path or "script")
        else:
            summary = str(first)
        if len(errors) > 1:
            summary += " (and %d more error%s)" % (len(errors) - 1, "s" if len(errors) > 2 else "")
        super().__init__(summary)

