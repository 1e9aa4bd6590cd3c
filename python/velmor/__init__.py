"""Velmor for Python: conversational brains from Velmor scripts.

    import velmor
    brain = velmor.Brain.load("examples/demo/demo.vlf")
    print(brain.reply("my name is Ann"))

The package is pure Python over libvelmor's multi-brain C interface
(ctypes). It finds the library through ``VELMOR_LIBRARY`` when that is set,
else next to the package, else where the system's loader finds installed
libraries. See :class:`Brain` for everything a brain does.
"""

from ._brain import (
    Brain,
    Collection,
    Facts,
    ModelObject,
    ObjectKind,
    Option,
    Stack,
    check,
    library_path,
    library_version,
)
from ._model import Model
from .errors import (
    BrainClosedError,
    BrainFileError,
    Diagnostic,
    LibraryNotFoundError,
    ScriptError,
    Severity,
    SnapshotBrainError,
    SnapshotCorruptError,
    SnapshotFormatError,
    SnapshotVersionError,
    VelmorError,
)

__version__ = "0.2.0"

# Shown as velmor.Brain, velmor.ScriptError... in help() and tracebacks.
for _name in ("Brain", "Collection", "Facts", "Model", "ModelObject", "ObjectKind", "Option", "Stack", "check",
              "library_path", "library_version", "BrainClosedError", "BrainFileError", "Diagnostic",
              "LibraryNotFoundError", "ScriptError", "Severity", "SnapshotBrainError", "SnapshotCorruptError",
              "SnapshotFormatError", "SnapshotVersionError", "VelmorError"):
    globals()[_name].__module__ = __name__
del _name

__all__ = [
    "Brain",
    "BrainClosedError",
    "BrainFileError",
    "Collection",
    "Diagnostic",
    "Facts",
    "LibraryNotFoundError",
    "Model",
    "ModelObject",
    "ObjectKind",
    "Option",
    "ScriptError",
    "Severity",
    "SnapshotBrainError",
    "SnapshotCorruptError",
    "SnapshotFormatError",
    "SnapshotVersionError",
    "Stack",
    "VelmorError",
    "check",
    "library_path",
    "library_version",
]
