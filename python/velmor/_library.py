"""Finding and loading libvelmor, and the ctypes declarations of its
multi-brain C interface (velmor_brain.h).

The library is looked for, in this order:

1. the file named by the environment variable ``VELMOR_LIBRARY``, when it is
   set (an explicit choice wins, so a developer can point an installed
   package at a fresh build);
2. ``libvelmor.so*`` next to this package (a wheel or an install that had the
   library copied in);
3. the installed library, as the system's dynamic loader finds it.

When none loads, :class:`velmor.LibraryNotFoundError` lists every place tried
and why each failed.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import List, Optional, Tuple

from .errors import LibraryNotFoundError

# Struct and callback types of velmor_brain.h.  Enums are C ints.


class DiagnosticStruct(ctypes.Structure):
    _fields_ = [
        ("file", ctypes.c_char_p),
        ("line", ctypes.c_int),
        ("severity", ctypes.c_int),
        ("message", ctypes.c_char_p),
        ("line_text", ctypes.c_char_p),
        ("hint", ctypes.c_char_p),
    ]


class ObjectInfoStruct(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("id", ctypes.c_size_t),  # uintptr_t
        ("owner", ctypes.c_size_t),
        ("index", ctypes.c_int),
        ("name", ctypes.c_char_p),
        ("file", ctypes.c_char_p),
        ("line", ctypes.c_int),
        ("type", ctypes.c_char_p),
        ("text", ctypes.c_char_p),
        ("bonus", ctypes.c_int32),
        ("penalty", ctypes.c_int32),
        ("hits", ctypes.c_int32),
    ]


OUTPUT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
DIAGNOSTIC_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(DiagnosticStruct))
OBJECT_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ObjectInfoStruct))

_h = ctypes.c_void_p  # velmor_brain *
_m = ctypes.c_void_p  # velmor_model *
_s = ctypes.c_char_p  # const char *
_buf = ctypes.c_char_p  # char *buffer (a create_string_buffer or None)
_size = ctypes.c_size_t
_int = ctypes.c_int
_status = ctypes.c_int

# name: (result type, argument types)
_SIGNATURES = {
    "velmor_version": (_s, []),
    "velmor_status_text": (_s, [_status]),
    "velmor_new": (_h, []),
    "velmor_free": (None, [_h]),
    "velmor_load": (_status, [_h, _s]),
    "velmor_save": (_status, [_h, _s]),
    "velmor_reload": (_status, [_h, _s]),
    "velmor_snapshot_save": (_status, [_h, _s]),
    "velmor_snapshot_load": (_status, [_h, _s]),
    "velmor_set_output": (None, [_h, OUTPUT_FN, ctypes.c_void_p]),
    "velmor_set_message_handler": (None, [_h, MESSAGE_FN, ctypes.c_void_p]),
    "velmor_set_diagnostic_handler": (None, [_h, DIAGNOSTIC_FN, ctypes.c_void_p]),
    "velmor_reply": (_size, [_h, _s, _buf, _size]),
    "velmor_take_output": (_size, [_h, _buf, _size]),
    "velmor_last_count": (_int, [_h]),
    "velmor_last_text": (_size, [_h, _int, _buf, _size]),
    "velmor_respond_for": (_status, [_h, _s]),
    "velmor_seed": (None, [_h, ctypes.c_uint32]),
    "velmor_set_fact": (None, [_h, _s, _s]),
    "velmor_get_fact": (_size, [_h, _s, _buf, _size]),
    "velmor_fact_count": (_int, [_h]),
    "velmor_fact_name": (_size, [_h, _int, _buf, _size]),
    "velmor_add_state": (None, [_h, _s]),
    "velmor_set_state": (None, [_h, _s]),
    "velmor_get_state": (_size, [_h, _buf, _size]),
    "velmor_set_mode": (_status, [_h, _s]),
    "velmor_get_mode": (_size, [_h, _buf, _size]),
    "velmor_start_proc": (_status, [_h, _s]),
    "velmor_goto_step": (_status, [_h, _s]),
    "velmor_halt_proc": (None, [_h]),
    "velmor_get_proc": (_size, [_h, _buf, _size]),
    "velmor_get_step": (_size, [_h, _buf, _size]),
    "velmor_collection_add": (None, [_h, _s, _s]),
    "velmor_collection_remove": (None, [_h, _s, _s]),
    "velmor_collection_clear": (None, [_h, _s]),
    "velmor_collection_count": (_int, [_h, _s]),
    "velmor_collection_member": (_size, [_h, _s, _int, _buf, _size]),
    "velmor_wake": (None, [_h]),
    "velmor_sleep": (None, [_h]),
    "velmor_set_option": (_status, [_h, _int, ctypes.c_int64]),
    "velmor_walk": (None, [_h, OBJECT_FN, ctypes.c_void_p]),
    "velmor_submit": (None, [_h, _s]),
    "velmor_has_fact": (_int, [_h, _s]),
    "velmor_clear_state": (None, [_h]),
    "velmor_reset_hits": (None, [_h]),
    "velmor_collection_matches": (_int, [_h, _s, _s]),
    "velmor_collection_load": (_status, [_h, _s, _s]),
    "velmor_collection_save": (_status, [_h, _s, _s]),
    "velmor_collection_set_unsorted": (None, [_h, _s]),
    "velmor_collection_name_count": (_int, [_h]),
    "velmor_collection_name": (_size, [_h, _int, _buf, _size]),
    "velmor_input_stack_count": (_int, [_h]),
    "velmor_output_stack_count": (_int, [_h]),
    "velmor_input_stack_entry": (_size, [_h, _int, _buf, _size]),
    "velmor_output_stack_entry": (_size, [_h, _int, _buf, _size]),
    "velmor_input_stack_push": (None, [_h, _s]),
    "velmor_output_stack_push": (None, [_h, _s]),
    "velmor_modify": (_status, [_h, _s, _s, _s]),
    "velmor_delete": (_status, [_h, _s]),
    "velmor_awake": (_int, [_h]),
    "velmor_model_load": (_m, [_s, DIAGNOSTIC_FN, MESSAGE_FN, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]),
    "velmor_model_release": (None, [_m]),
    "velmor_model_identity": (_size, [_m, _buf, _size]),
    "velmor_model_reload": (_status, [_m]),
    "velmor_load_model": (_status, [_h, _m]),
    "velmor_model_restore": (_status, [_h, _m, _s, _size]),
    "velmor_brain_identity": (_size, [_h, _buf, _size]),
    "velmor_snapshot_text": (_status, [_h, OUTPUT_FN, ctypes.c_void_p]),
    "velmor_snapshot_load_text": (_status, [_h, _s, _s]),
    "velmor_check": (
        _status,
        [_s, DIAGNOSTIC_FN, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)],
    ),
}

# Functions a usable library must have; the others are looked up when used,
# so that a library without them still serves everything else.
_REQUIRED = ("velmor_version", "velmor_new", "velmor_free", "velmor_load", "velmor_reply")


def _declare(lib: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in _SIGNATURES.items():
        try:
            fn = getattr(lib, name)
        except AttributeError:
            if name in _REQUIRED:
                raise
            continue
        fn.restype = restype
        fn.argtypes = argtypes


def _candidates() -> List[Tuple[str, str]]:
    """The places to try, each as (what to pass to dlopen, how to describe it)."""
    tried: List[Tuple[str, str]] = []
    env = os.environ.get("VELMOR_LIBRARY")
    if env:
        return [(env, "VELMOR_LIBRARY=" + env)]
    here = Path(__file__).resolve().parent
    bundled = sorted(here.glob("libvelmor.so*"), key=lambda p: len(p.name))
    if bundled:
        for p in bundled:
            tried.append((str(p), "next to the package: " + str(p)))
    else:
        tried.append((str(here / "libvelmor.so"), "next to the package: " + str(here / "libvelmor.so")))
    for soname in ("libvelmor.so.0", "libvelmor.so"):
        tried.append((soname, "installed library: " + soname))
    found = ctypes.util.find_library("velmor")
    if found and found not in ("libvelmor.so.0", "libvelmor.so"):
        tried.append((found, "installed library: " + found))
    return tried


def _open() -> Tuple[ctypes.CDLL, str]:
    failures: List[str] = []
    for target, what in _candidates():
        if os.sep in target and not os.path.exists(target):
            failures.append(what + " (no such file)")
            continue
        try:
            lib = ctypes.CDLL(target)
            _declare(lib)
        except (OSError, AttributeError) as exc:
            failures.append("%s (%s)" % (what, exc))
            continue
        return lib, target
    hint = (
        "Build the library (make build) and set VELMOR_LIBRARY to build/libvelmor.so, "
        "install it (cmake --install build), or install the wheel that holds it (make python-wheel, then "
        "pip install build/python/velmor-*.whl)."
    )
    if os.environ.get("VELMOR_LIBRARY"):
        hint = "VELMOR_LIBRARY is set, so nothing else was tried; unset it to use the bundled or installed library."
    raise LibraryNotFoundError(
        "cannot load libvelmor; tried:\n  " + "\n  ".join(failures) + "\n" + hint, failures
    )


_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_lib_path: Optional[str] = None


def library() -> ctypes.CDLL:
    """The loaded library, loading it on first use."""
    global _lib, _lib_path
    if _lib is None:
        with _lock:
            if _lib is None:
                _lib, _lib_path = _open()
    return _lib


def library_path() -> str:
    """What the library was loaded from (a path or a soname)."""
    library()
    assert _lib_path is not None
    return _lib_path


def has_function(name: str) -> bool:
    return hasattr(library(), name)

