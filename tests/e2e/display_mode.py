#!/usr/bin/env python3
"""Gives the virtual display ($DISPLAY) what a desktop's display has and Xvfb
lacks: a video mode with a refresh rate (the standard 1080p timing at 60 Hz,
or the size of the screen at the same line and frame blanking) and the work
area a window manager publishes on the root window. Without both, JUCE finds no
refresh rate and drives each window's repaints at its 100 Hz fallback, so the
app would not run as it does on a desktop.

The mode is created, added and set by this one client: Xvfb drops a mode that
its creator leaves unused when it disconnects, which is why xrandr's separate
--newmode and --addmode calls cannot do it.
Usage: display_mode.py [refresh Hz, default 60]"""
import ctypes
import ctypes.util
import sys


class ModeInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("width", ctypes.c_uint), ("height", ctypes.c_uint),
                ("dotClock", ctypes.c_ulong), ("hSyncStart", ctypes.c_uint), ("hSyncEnd", ctypes.c_uint),
                ("hTotal", ctypes.c_uint), ("hSkew", ctypes.c_uint), ("vSyncStart", ctypes.c_uint),
                ("vSyncEnd", ctypes.c_uint), ("vTotal", ctypes.c_uint), ("name", ctypes.c_char_p),
                ("nameLength", ctypes.c_uint), ("modeFlags", ctypes.c_ulong)]


class ScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong),
                ("ncrtc", ctypes.c_int), ("crtcs", ctypes.POINTER(ctypes.c_ulong)),
                ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong)),
                ("nmode", ctypes.c_int), ("modes", ctypes.POINTER(ModeInfo))]


def library(name):
    path = ctypes.util.find_library(name)
    if path is None:
        sys.exit(f"display_mode: lib{name} is not installed")
    return ctypes.CDLL(path)


def main():
    refresh = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    x11, xrandr = library("X11"), library("Xrandr")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xrandr.XRRGetScreenResources.restype = ctypes.POINTER(ScreenResources)
    xrandr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRAllocModeInfo.restype = ctypes.POINTER(ModeInfo)
    xrandr.XRRAllocModeInfo.argtypes = [ctypes.c_char_p, ctypes.c_int]
    xrandr.XRRCreateMode.restype = ctypes.c_ulong
    xrandr.XRRCreateMode.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ModeInfo)]
    xrandr.XRRAddOutputMode.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    xrandr.XRRSetCrtcConfig.argtypes = [ctypes.c_void_p, ctypes.POINTER(ScreenResources), ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ushort,
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("display_mode: cannot open the display")
    root = x11.XDefaultRootWindow(display)
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    resources = xrandr.XRRGetScreenResources(display, root)
    if not resources or resources.contents.noutput < 1 or resources.contents.ncrtc < 1:
        sys.exit("display_mode: the display has no RandR output")
    output, crtc = resources.contents.outputs[0], resources.contents.crtcs[0]

    # 1080p60's blanking (280 columns, 45 lines) around the screen's own size
    name = f"{width}x{height}_{refresh:g}".encode()
    mode = xrandr.XRRAllocModeInfo(name, len(name)).contents
    mode.width, mode.height = width, height
    mode.hSyncStart, mode.hSyncEnd, mode.hTotal = width + 88, width + 132, width + 280
    mode.vSyncStart, mode.vSyncEnd, mode.vTotal = height + 4, height + 9, height + 45
    mode.dotClock = round(refresh * mode.hTotal * mode.vTotal)
    mode.modeFlags = 0x1 | 0x4  # +hsync +vsync
    mode_id = xrandr.XRRCreateMode(display, root, ctypes.byref(mode))
    xrandr.XRRAddOutputMode(display, output, mode_id)
    outputs = (ctypes.c_ulong * 1)(output)
    if xrandr.XRRSetCrtcConfig(display, resources, crtc, 0, 0, 0, mode_id, 1, outputs, 1) != 0:
        sys.exit("display_mode: the display refused the mode")

    work_area = (ctypes.c_long * 4)(0, 0, width, height)
    cardinal, replace = 6, 0
    x11.XChangeProperty(display, root, x11.XInternAtom(display, b"_NET_WORKAREA", 0), cardinal, 32, replace,
                        work_area, 4)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
