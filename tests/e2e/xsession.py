"""Runs Quillmark on a private Xvfb display and drives it the way a person would: real key events
through xdotool (XTEST), windows found by their captions, results read from files and exit status.

Shared by the end-to-end tests and scripts/screenshots. Standard library only.
"""

import ctypes
import ctypes.util
import glob
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

# Generous: the same tests run against the much slower sanitizer build.
TIMEOUT = float(os.environ.get("QUILLMARK_E2E_TIMEOUT", "30"))


def wait_for(probe, what, timeout=TIMEOUT, interval=0.05):
    """Polls probe() until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def stop_process(process, grace=5.0):
    """Ends a process this module started, by its id: SIGTERM, then SIGKILL."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Display:
    """A private Xvfb server. Xvfb picks a free display number itself and reports it (-displayfd),
    so tests running side by side never collide."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        # The server's own messages, kept for the report when it fails.
        self.log = tempfile.TemporaryFile()
        # -noreset: by default the server resets whenever its last client disconnects, and a client
        # connecting during that reset is refused; the tests' short xdotool calls make that common.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", f"{width}x{height}x24", "-nolisten",
             "tcp"],
            pass_fds=(write_end,),
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + TIMEOUT
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not report a display number")
                number += chunk
        except BaseException:
            stop_process(self.process)
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()
        try:
            wait_for(lambda: self.xdotool("getdisplaygeometry", check=False).returncode == 0, f"display {self.name}")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        stop_process(self.process)
        self.log.close()

    def check_running(self):
        """Fails at once, with the server's messages, if Xvfb has ended under the test."""
        status = self.process.poll()
        if status is not None:
            self.log.seek(0)
            messages = self.log.read().decode(errors="replace")
            raise RuntimeError(f"Xvfb on {self.name} ended with status {status}:\n{messages}")

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.name
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    # --- xdotool -----------------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        result = subprocess.run(
            ["xdotool", *args], env=self.env(), capture_output=True, text=True, timeout=TIMEOUT
        )
        if check and result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
        return result

    def visible_windows(self, caption):
        """Ids of the mapped windows whose caption is exactly caption."""
        pattern = "^" + "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in caption) + "$"
        result = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, caption, timeout=TIMEOUT):
        """Waits for exactly one visible window with this caption and returns its id."""

        def probe():
            self.check_running()
            found = self.visible_windows(caption)
            if len(found) > 1:
                raise AssertionError(f"{len(found)} windows captioned {caption!r}")
            return found[0] if found else None

        return wait_for(probe, f"a window captioned {caption!r}", timeout)

    def wait_closed(self, window, caption):
        wait_for(lambda: window not in self.visible_windows(caption), f"{caption!r} to close")

    def geometry(self, window):
        """(left, top, width, height) of a top-level window."""
        out = self.xdotool("getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def icon_sizes(self, window):
        """The sizes of the window icon the program gave the window manager (_NET_WM_ICON)."""
        command = ["xprop", "-id", str(window), "_NET_WM_ICON"]
        out = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=TIMEOUT).stdout
        return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)]

    def focus(self, window):
        """Gives a window the keyboard focus, as a click on it would; there is no window manager."""
        self.xdotool("windowfocus", str(window))
        wait_for(
            lambda: self.xdotool("getwindowfocus", check=False).stdout.strip() == str(window),
            f"window {window} to take the focus",
        )

    def keys(self, window, *keys):
        """Presses keys (xdotool key names, e.g. "ctrl+o", "Return") in the given window."""
        self.focus(window)
        self.xdotool("key", "--delay", "30", *keys)

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", "15", "--", text)

    def close_window(self, window):
        """Sends WM_DELETE_WINDOW, the message a window manager sends on a click of the close box
        or on Alt+F4. Xvfb runs no window manager, so there is no frame to click and nothing
        turns Alt+F4 into a close request; this is the request itself."""
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [
                ("type", ctypes.c_int),
                ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5),
            ]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        display = xlib.XOpenDisplay(self.name.encode())
        if not display:
            raise RuntimeError(f"cannot open display {self.name}")
        try:
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0  # CurrentTime
            if not xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
                raise RuntimeError("XSendEvent failed")
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)

    def pixels(self, left, top, width, height):
        """The screen's pixels in a rectangle, as raw RGB bytes (ImageMagick's import)."""
        command = ["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "rgb:-"]
        return subprocess.run(command, env=self.env(), capture_output=True, check=True, timeout=TIMEOUT).stdout

    def screenshot(self, window, path):
        """Saves a window's content as PNG (ImageMagick's import)."""
        subprocess.run(
            ["import", "-window", str(window), path], env=self.env(), check=True, timeout=TIMEOUT
        )


def program_folder(build_bin, program, folder, with_library=True):
    """Fills folder with a copy of the program and, unless told otherwise, the libvestlock files
    beside it (symbolic links kept), so that each run has a program folder of its own."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(program, folder)
    if with_library:
        for path in glob.glob(os.path.join(build_bin, "libvestlock.so*")):
            shutil.copy2(path, folder, follow_symlinks=False)
    return os.path.join(folder, os.path.basename(program))


class Program:
    """The program started on a display, with its output collected in a log file. Given a user
    (uid, gid), it runs as that user (which takes root), with its home, settings and runtime
    folders inside scratch and owned by that user."""

    def __init__(self, display, executable, scratch, args=(), user=None, extra_env=None):
        env = display.env()
        env.update(extra_env or {})
        # Settings and runtime files stay inside the test's own folder.
        for name in ("config", "runtime", "home"):
            folder = os.path.join(scratch, name)
            os.makedirs(folder, mode=0o700, exist_ok=True)
            if user:
                os.chown(folder, *user)
        env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
        env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "runtime")
        env["LANG"] = env["LC_ALL"] = "C.UTF-8"
        command = [executable]
        if user:
            env["HOME"] = os.path.join(scratch, "home")
            command = ["setpriv", f"--reuid={user[0]}", f"--regid={user[1]}", "--clear-groups", "--", executable]
        self.log_path = os.path.join(scratch, "program.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([*command, *args], env=env, stdout=log, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def wait(self, timeout=TIMEOUT):
        """Exit status; raises TimeoutError if the process keeps running."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program still runs after {timeout:g} s") from None

    def stop(self):
        stop_process(self.process)


MAIN_CAPTION = "Quillmark Utility"
MESSAGE_CAPTION = "Quillmark"


def open_license_file(display, main_window, path, password):
    """File > Open License File by keyboard: password prompt, file dialog, then the message that
    ends the fill, confirmed with Enter. Returns after that message has closed."""
    display.keys(main_window, "ctrl+o")
    prompt = display.wait_window("Please enter the password needed to open the License File.")
    display.keys(prompt, "ctrl+a")
    display.type_text(prompt, password)
    display.keys(prompt, "Return")
    display.wait_closed(prompt, "Please enter the password needed to open the License File.")
    enter_file_name(display, "Open License File", path)
    message = display.wait_window(MESSAGE_CAPTION)
    display.keys(message, "Return")
    display.wait_closed(message, MESSAGE_CAPTION)


def enter_file_name(display, caption, path):
    """Types a full path into the file name box of a file dialog and confirms it."""
    dialog = display.wait_window(caption)
    display.keys(dialog, "ctrl+a")
    display.type_text(dialog, path)
    confirm_file_name(display, dialog, caption)


def confirm_file_name(display, dialog, caption):
    """Return in a file dialog whose file name box holds a path, until the dialog closes. On a
    loaded machine the box's completer can list the folder only once the path is typed, and then
    its list takes the first Return: the dialog has gone to the folder and keeps the file's name,
    and another Return accepts it. A dialog that is gone takes no key: xdotool gives up on the
    focus before it presses one."""
    display.keys(dialog, "Return")
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            wait_for(lambda: dialog not in display.visible_windows(caption), f"{caption!r} to close", timeout=3)
            return
        except TimeoutError:
            if time.monotonic() > deadline:
                raise
        display.xdotool("windowfocus", str(dialog), "key", "Return", check=False)
