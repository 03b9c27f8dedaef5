#!/usr/bin/python3
"""Waits for a top-level window by name on $DISPLAY, saves a PNG of it once it has painted,
then presses Esc over it as a user would. With --click X Y the left button is first clicked at
that point of the window (from its top-left corner), as a user picks something to show.

    tools/x11_window_shot.py NAME OUTPUT.png [TIMEOUT_SECONDS] [--click X Y]

Exit 0 when the picture was saved and Esc sent, 1 when the window did not appear or paint.
Uses libX11 and libXtst through ctypes, so it needs no module beyond the standard library.
"""
import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(Window)]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

ZPixmap = 2
AllPlanes = 0xFFFFFFFF
XK_Escape = 0xFF1B

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
IGNORE_ERRORS = ERROR_HANDLER(lambda display, event: 0)
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
# The main window's background, painted in its one-pixel border.
BACKGROUND = 0xAAAAAA


def find(display, parent, name):
    root, up = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, parent, ctypes.byref(root), ctypes.byref(up), ctypes.byref(children),
                          ctypes.byref(count)):
        return 0
    found = 0
    for i in range(count.value):
        text = ctypes.c_char_p()
        if x11.XFetchName(display, children[i], ctypes.byref(text)) and text.value is not None:
            if text.value.decode("latin-1") == name:
                found = children[i]
            x11.XFree(text)
        if found:
            break
    if children:
        x11.XFree(children)
    return found


def size(display, window):
    root = Window()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                     ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    return w.value, h.value


def grab(display, window, width, height):
    image = x11.XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap)
    if not image:
        return None
    rows = []
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            p = x11.XGetPixel(image, x, y)
            row += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
        rows.append(bytes(row))
    return rows


def write_png(path, rows, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        out.write(chunk(b"IEND", b""))


def pointer_to(display, root, window, x, y):
    sx, sy, child = ctypes.c_int(), ctypes.c_int(), Window()
    x11.XTranslateCoordinates(display, window, root, x, y, ctypes.byref(sx), ctypes.byref(sy), ctypes.byref(child))
    xtst.XTestFakeMotionEvent(display, -1, sx.value, sy.value, 0)
    x11.XSync(display, 0)
    time.sleep(0.2)


def main():
    args = sys.argv[1:]
    click = None
    if "--click" in args:
        at = args.index("--click")
        click = (int(args[at + 1]), int(args[at + 2]))
        del args[at:at + 3]
    name, output = args[0], args[1]
    timeout = float(args[2]) if len(args) > 2 else 30.0
    display = x11.XOpenDisplay(None)
    if not display:
        print("x11_window_shot: no display", file=sys.stderr)
        return 1
    # A window found before it is mapped cannot be read yet: that error only means "not yet".
    x11.XSetErrorHandler(IGNORE_ERRORS)
    root = x11.XDefaultRootWindow(display)
    end = time.monotonic() + timeout
    window = 0
    while time.monotonic() < end:
        window = window or find(display, root, name)
        if window:
            width, height = size(display, window)
            corner = x11.XGetImage(display, window, 0, height // 2, 1, 1, AllPlanes, ZPixmap)
            painted = corner and (x11.XGetPixel(corner, 0, 0) & 0xFFFFFF) == BACKGROUND
            if painted:
                break
        time.sleep(0.1)
    else:
        print("x11_window_shot: window \"%s\" did not appear or paint" % name, file=sys.stderr)
        return 1
    time.sleep(0.5)  # the panes paint after the frame
    if click is not None:
        pointer_to(display, root, window, click[0], click[1])
        for press in (1, 0):
            xtst.XTestFakeButtonEvent(display, 1, press, 0)
            x11.XSync(display, 0)
            time.sleep(0.2)
        time.sleep(0.5)
    rows = grab(display, window, width, height)
    if rows is None:
        return 1
    write_png(output, rows, width, height)
    # Esc over the window, as a user ends the program.
    pointer_to(display, root, window, width // 2, height // 2)
    code = x11.XKeysymToKeycode(display, XK_Escape)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
