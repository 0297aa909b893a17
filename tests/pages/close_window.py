#!/usr/bin/env python3
"""Asks every top-level window with the given title to close, the way a window
manager's close button does (a WM_DELETE_WINDOW client message), and prints how
many it asked. With a process id as second argument, only that process's windows
(_NET_WM_PID) are asked, so tests sharing a display never close each other's.
Uses libX11 only, so the page tests need nothing more."""
import ctypes
import ctypes.util
import sys

x = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]


class ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent.
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 24)]


# Other tests share the display: a window listed here may be gone by the time it
# is asked for its name or process. Such an error only means that window is not
# ours to close; without a handler, Xlib would end the script on it.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ErrorHandler(lambda display, event: 0)
x.XSetErrorHandler(ignore_errors)

d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)

def windows(w):
    r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    ch = ctypes.POINTER(ctypes.c_ulong)()
    if not x.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(ch), ctypes.byref(n)):
        return
    for i in range(n.value):
        yield ch[i]
        yield from windows(ch[i])

def pid_of(w):
    atom = x.XInternAtom(d, b'_NET_WM_PID', 0)
    kind, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    if x.XGetWindowProperty(d, w, atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or n.value != 1 or fmt.value != 32:
        return None  # 6: XA_CARDINAL
    return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]

name = sys.argv[1].encode()
only_pid = int(sys.argv[2]) if len(sys.argv) > 2 else None
protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
delete = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
found = 0
for w in windows(root):
    title = ctypes.c_char_p()
    if x.XFetchName(d, w, ctypes.byref(title)) and title.value == name and \
            (only_pid is None or pid_of(w) == only_pid):
        ev = ClientMessage(type=33, window=w, message_type=protocols, format=32)  # 33: ClientMessage
        ev.data[0] = delete
        x.XSendEvent(d, w, 0, 0, ctypes.byref(ev))
        found += 1
x.XFlush(d)
print(found)
