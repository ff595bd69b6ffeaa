"""End-to-end tests of the built program on a private Xvfb display, driven by real key events.

Paths come from the environment (set by CMake): QUILLMARK_PROGRAM, QUILLMARK_CLI,
QUILLMARK_BUILD_DIR, QUILLMARK_RESEAL, QUILLMARK_C_FLAGS and QUILLMARK_CMAKE. Run one test with: python3 program_test.py StartAndEnd.test_quit
"""

import datetime
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import xsession as xs

PROGRAM = os.environ.get("QUILLMARK_PROGRAM", "")
CLI = os.environ.get("QUILLMARK_CLI", "")
BUILD_DIR = os.environ.get("QUILLMARK_BUILD_DIR", "")
# Seals a changed license again with its password, keeping its signature: a forger without the key.
RESEAL = os.environ.get("QUILLMARK_RESEAL", "")
# What a C program that links the built library needs besides it (the sanitizers of a checked build).
C_FLAGS = os.environ.get("QUILLMARK_C_FLAGS", "")
# The Debian packages extracted into one folder (tests/package), and the library folder below usr.
PACKAGE_ROOT = os.environ.get("QUILLMARK_PACKAGE_ROOT", "")
LIBDIR = os.environ.get("QUILLMARK_LIBDIR", "lib")
CMAKE = os.environ.get("QUILLMARK_CMAKE", "cmake")
PASSWORD = "Wren-4-keys"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class ProgramTest(unittest.TestCase):
    """Each test gets a scratch folder, its own display and its own copy of the program folder,
    so tests can run side by side without sharing "temp"."""

    display_size = (1024, 768)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quillmark-e2e-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.display = xs.Display(*self.display_size)
        self.addCleanup(self.display.stop)
        self.folder = os.path.join(self.scratch, "program")

    def start(self, executable, args=(), **kwargs):
        program = xs.Program(self.display, executable, self.scratch, args, **kwargs)
        self.addCleanup(program.stop)
        self.addCleanup(self.show_output, program)
        return program

    @staticmethod
    def show_output(program):
        """The program's own messages, for the log of a failed test."""
        output = program.output()
        if output:
            print(f"--- program output ---\n{output}")

    def start_copy(self, with_library=True, args=()):
        return self.start(xs.program_folder(os.path.dirname(PROGRAM), PROGRAM, self.folder, with_library), args)

    def in_folder(self, name):
        return os.path.join(self.folder, name)

    def quit(self, program, main_window):
        """Ctrl+Q, pressed again while the window stays up: a window busy saving drops the keys it
        gets meanwhile, and on a loaded machine a save can outlast the keys that follow it."""
        self.display.keys(main_window, "ctrl+q")
        deadline = time.monotonic() + xs.TIMEOUT
        while True:
            try:
                return program.wait(timeout=2)
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"the program still runs {xs.TIMEOUT:g} s after Ctrl+Q") from None
            if main_window in self.display.visible_windows(xs.MAIN_CAPTION) and not self.display.visible_windows(
                xs.MESSAGE_CAPTION
            ):
                self.display.xdotool("windowfocus", str(main_window), check=False)
                self.display.xdotool("key", "ctrl+q", check=False)


class StartAndEnd(ProgramTest):
    def test_quit(self):
        """The main window comes up where it was designed, with the program's icon, the template
        file appears beside the program, and Ctrl+Q removes "temp" and "temp2" and ends with
        status 1."""
        os.makedirs(self.folder)
        with open(self.in_folder("temp2"), "w") as f:
            f.write("left behind by an earlier run\n")
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        self.assertEqual(self.display.geometry(window), (379, 126, 335, 433))
        self.assertEqual(self.display.icon_sizes(window), [(64, 64)])

        lines = xs.wait_for(lambda: read_lines(self.in_folder("temp")), 'the template file "temp"')
        self.assertEqual(len(lines), 73)
        self.assertEqual(lines[:2], ["Character Fields", "\tCompany Name"])

        self.assertEqual(self.quit(program, window), 1)
        self.assertFalse(os.path.exists(self.in_folder("temp")))
        self.assertFalse(os.path.exists(self.in_folder("temp2")))

    def test_close_box(self):
        """Closing the window as the window manager asks (close box, Alt+F4) ends the run like Quit."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')
        self.display.close_window(window)
        self.assertEqual(program.wait(), 1)
        self.assertFalse(os.path.exists(self.in_folder("temp")))

    def test_without_library(self):
        """With libvestlock moved away the loader refuses the program before main runs."""
        program = self.start_copy(with_library=False)
        status = program.wait()
        self.assertNotEqual(status, 0)
        self.assertRegex(program.output(), r"error while loading shared libraries: libvestlock\.so")
        self.assertEqual(self.display.visible_windows(xs.MAIN_CAPTION), [])
        self.assertFalse(os.path.exists(self.in_folder("temp")))


# Values stored with the command-line tool: a few of each kind, the edges that show in captions
# (a 50-byte text, a negative number, the largest number, the time node, a text outside ASCII),
# and character variable 22, which no node shows.
LICENSE_VALUES = [
    ("char", 1, "Acme Widgets Ltd"),
    ("char", 2, "Jürgen Müller"),
    ("char", 21, "SYSDIR"),
    ("char", 22, "never shown"),
    ("char", 33, "p" * 50),
    ("num", 1, "123456"),
    ("num", 2, "-7"),
    ("num", 29, "2147483647"),
    ("date", 1, "12/31/2030"),
    ("date", 4, "13/45/7"),
    ("date", 9, "2/29/2024"),
]
COMPUTER_IDS = ["1001", "-5", "2147483647"]


def vestlock(command, *args, password=PASSWORD):
    # The password option goes first: a "--" among the arguments ends the options.
    result = subprocess.run(
        [CLI, command, "--password-stdin", *args], input=password + "\n", capture_output=True, text=True
    )
    if result.returncode != 0:
        raise RuntimeError(f"vestlock {command} {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout


def make_license_file(path):
    vestlock("create", path, "--kdf", "min")
    for kind, number, value in LICENSE_VALUES:
        vestlock("set", path, kind, str(number), "--", value)
    for computer_id in COMPUTER_IDS:
        vestlock("ids", path, "add", "--", computer_id)


def read_lines(path):
    """The CR LF lines of a text file, or None while it does not exist."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    text = data.decode("utf-8")
    if text and not text.endswith("\r\n"):
        raise AssertionError(f"{path} does not end with CR LF")
    return text.split("\r\n")[:-1]


def field_of(index):
    """The (kind, variable) a tree node stands for; (None, 0) for a group node."""
    if 1 <= index <= 9 or 23 <= index <= 31:
        return "char", index
    if 11 <= index <= 22:
        return "char", index - 1
    if index == 32:
        return "char", 33
    if 34 <= index <= 62:
        return "num", index - 33
    if 64 <= index <= 72:
        return "date", index - 63
    return None, 0


def expected_export(template, values):
    """The export of a freshly filled tree: each field's caption followed by " - " and the value
    the command-line tool reports, an empty text leaving the bare caption."""
    lines = []
    for index, line in enumerate(template):
        kind, variable = field_of(index)
        if kind == "char" and values["char"][variable - 1]:
            line += " - " + values["char"][variable - 1]
        elif kind == "num":
            line += f" - {values['num'][variable - 1]}"
        elif kind == "date":
            date = values["date"][variable - 1]
            separator = ":" if index == 67 else "/"
            line += " - " + separator.join(str(date[part]) for part in ("month", "day", "year"))
        lines.append(line)
    return lines


class LicenseSession(ProgramTest):
    def setUp(self):
        super().setUp()
        self.license_file = os.path.join(self.scratch, "customer.lf")
        make_license_file(self.license_file)

    def test_open_and_export(self):
        """A whole session by keyboard: open with the password, confirm the closing message,
        export, and find in the export every value the command-line tool reports."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        template = xs.wait_for(lambda: read_lines(self.in_folder("temp")), 'the template file "temp"')

        xs.open_license_file(self.display, window, self.license_file, PASSWORD)
        export_path = os.path.join(self.scratch, "export.txt")
        self.display.keys(window, "alt+t", "x")
        xs.enter_file_name(self.display, "Save Exported License File Data...", export_path)
        exported = xs.wait_for(lambda: read_lines(export_path), "the exported file")

        values = json.loads(vestlock("show", self.license_file, "--json"))
        self.assertEqual(values["ids"], [int(i) for i in COMPUTER_IDS])
        self.assertEqual(exported[:73], expected_export(template, values))
        self.assertIn("\t\tField 1", exported)
        self.assertIn("\tLast Used Time - 13:45:7", exported)
        self.assertIn("\tRelaywise License Password - " + "p" * 50, exported)
        self.assertIn("\tUser Name - Jürgen Müller", exported)
        self.assertIn("\tNumber of Computer IDs Authorized - 3", exported)
        self.assertNotIn("never shown", "\n".join(exported))
        # After the tree comes the list of authorized computers, in the library's order.
        self.assertEqual(re.findall(r"-?\d+", "\n".join(exported[73:])), COMPUTER_IDS)

        self.display.keys(window, "alt+t", "a")
        list_window = self.display.wait_window("Authorized Computers")
        self.assertEqual(self.display.geometry(list_window)[:2], (550, 126))

        self.assertEqual(self.quit(program, window), 1)
        self.assertFalse(os.path.exists(self.in_folder("temp")))

    def test_wrong_password(self):
        """A refused open shows the ownerless "Error" box, which leaves the main window usable:
        Ctrl+Q still ends the run while the box is open."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        self.display.keys(window, "ctrl+o")
        prompt = self.display.wait_window("Please enter the password needed to open the License File.")
        self.display.keys(prompt, "ctrl+a")
        self.display.type_text(prompt, "not the password")
        self.display.keys(prompt, "Return")
        xs.enter_file_name(self.display, "Open License File", self.license_file)
        self.display.wait_window("Error")
        self.assertEqual(self.display.visible_windows(xs.MESSAGE_CAPTION), [])
        self.assertEqual(self.quit(program, window), 1)

    def test_keys_with_no_file_open(self):
        """With no license file open and a field chosen in the tree, the key that closes the
        "Please open a License File first." box opens no other when it comes up in the tree, and
        Ctrl+O leads straight on to the password prompt."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')
        # Onto the first group, open it, and down onto its first field, which asks for a file.
        self.display.keys(window, "Down", "Right", "Down")
        message = self.display.wait_window(xs.MESSAGE_CAPTION)
        # Return goes down in the box, which closes; the window manager gives the main window the
        # keyboard back (here, with no window manager, the test does), and Return comes up there.
        self.display.focus(message)
        self.display.xdotool("keydown", "Return")
        self.display.wait_closed(message, xs.MESSAGE_CAPTION)
        self.display.focus(window)
        self.display.xdotool("keyup", "Return")
        with self.assertRaises(TimeoutError):
            self.display.wait_window(xs.MESSAGE_CAPTION, timeout=1.5)

        # Keys that leave the selection on the field ask nothing; Down, which moves it, asks once,
        # and Return held on that box, repeating into the tree once the box is gone, asks no more.
        self.display.keys(window, "space", "j", "Left", "Right", "Return")
        with self.assertRaises(TimeoutError):
            self.display.wait_window(xs.MESSAGE_CAPTION, timeout=1.5)
        self.display.keys(window, "Down")
        message = self.display.wait_window(xs.MESSAGE_CAPTION)
        self.display.focus(message)
        self.display.xdotool("keydown", "Return")
        self.display.wait_closed(message, xs.MESSAGE_CAPTION)
        self.display.focus(window)
        for _ in range(5):
            self.display.xdotool("keyup", "Return")
            self.display.xdotool("keydown", "Return")
        self.display.xdotool("keyup", "Return")
        with self.assertRaises(TimeoutError):
            self.display.wait_window(xs.MESSAGE_CAPTION, timeout=1.5)

        self.display.keys(window, "ctrl+o")
        prompt = self.display.wait_window("Please enter the password needed to open the License File.")
        self.assertEqual(self.display.visible_windows(xs.MESSAGE_CAPTION), [])
        self.display.keys(prompt, "Escape")
        dialog = self.display.wait_window("Open License File")
        self.display.keys(dialog, "Escape")
        self.display.wait_closed(dialog, "Open License File")
        self.assertEqual(self.quit(program, window), 1)


    def test_window_repaints_while_the_key_is_derived(self):
        """A file of the moderate strength takes about a second to open. The window paints itself
        again over the file dialog that closed on it at once, not only once the key is derived."""
        license_file = os.path.join(self.scratch, "strong.lf")
        vestlock("create", license_file, "--kdf", "moderate")
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')
        # The top rows of the tree: the words the window shows meanwhile stand in its middle.
        left, top, width, _ = self.display.geometry(window)
        strip = (left + 4, top + 30, width - 30, 50)
        as_it_was = self.display.pixels(*strip)

        self.display.keys(window, "ctrl+o")
        prompt = self.display.wait_window("Please enter the password needed to open the License File.")
        self.display.keys(prompt, "ctrl+a")
        self.display.type_text(prompt, PASSWORD)
        self.display.keys(prompt, "Return")
        dialog = self.display.wait_window("Open License File")
        self.display.keys(dialog, "ctrl+a")
        self.display.type_text(dialog, license_file)
        self.assertNotEqual(self.display.pixels(*strip), as_it_was, "the file dialog covers the strip")
        xs.confirm_file_name(self.display, dialog, "Open License File")
        closed = time.monotonic()
        repainted = None
        # A repaint is timed by when the screen grab that saw it began: on a loaded machine a grab
        # takes a while.
        while not self.display.visible_windows(xs.MESSAGE_CAPTION):
            looked = time.monotonic()
            if repainted is None and self.display.pixels(*strip) == as_it_was:
                repainted = looked
            self.assertLess(time.monotonic() - closed, xs.TIMEOUT, "the open never ended")
        loaded = time.monotonic()
        self.assertIsNotNone(repainted, "the window was not painted again before the file was read")
        # Painted while the key was derived, not with the message that the file was read.
        self.assertLess(repainted - closed, (loaded - closed) / 2)
        confirm_message(self.display)
        self.assertEqual(self.quit(program, window), 1)


class ScaledDisplay(ProgramTest):
    """A display of 1280 x 1024 pixels at a scale factor of 2, which leaves too little room for the
    windows' designed places."""

    display_size = (1280, 1024)

    def test_windows_stay_on_the_screen(self):
        """Both windows come up whole on the screen: the main window at its designed size, with
        "Write Changes" in view, and the authorized computers window beside it."""
        license_file = os.path.join(self.scratch, "customer.lf")
        make_license_file(license_file)
        program = self.start(xs.program_folder(os.path.dirname(PROGRAM), PROGRAM, self.folder),
                             extra_env={"QT_SCALE_FACTOR": "2"})
        window = self.display.wait_window(xs.MAIN_CAPTION)
        left, top, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (335 * 2, 433 * 2))
        self.assertLessEqual(left + width, 1280)
        self.assertLessEqual(top + height, 1024)

        xs.open_license_file(self.display, window, license_file, PASSWORD)
        self.display.keys(window, "alt+t", "a")
        list_window = self.display.wait_window("Authorized Computers")
        self.assert_on_screen(list_window)
        # Escape closes it, as it closes every dialog.
        self.display.keys(list_window, "Escape")
        self.display.wait_closed(list_window, "Authorized Computers")

        # The passphrase prompt of a key file with a long path, and the Issuer Key box naming it,
        # keep OK and Cancel on the screen; Tab reaches Cancel in the box.
        folder = os.path.join(self.scratch, "Customers", "Northwind Traders Ltd", "Site-licence-2027-" * 3)
        os.makedirs(folder)
        key_file = os.path.join(folder, "issuer.vlkey")
        subprocess.run([CLI, "key", "create", key_file, "--kdf", "min", "--passphrase-stdin"],
                       input="demo issuer passphrase\n", capture_output=True, text=True, check=True, timeout=60)
        self.display.keys(window, "alt+t", "k")
        choice = self.display.wait_window("Issuer Key")
        self.assert_on_screen(choice)
        self.display.keys(choice, "alt+h")
        xs.enter_file_name(self.display, "Choose Issuer Key File", key_file)
        prompt = self.display.wait_window("Issuer Key Passphrase")
        self.assert_on_screen(prompt)
        self.display.type_text(prompt, "demo issuer passphrase")
        self.display.keys(prompt, "Return")
        confirm_message(self.display)

        self.display.keys(window, "alt+t", "k")
        choice = self.display.wait_window("Issuer Key")
        self.assert_on_screen(choice)
        # From the product field, with a product typed: Create, Choose, Set the Product, Stop Using
        # the Key, then Cancel, which Space presses; any other button would bring a dialog or a
        # message, or forget the key.
        self.display.keys(choice, "alt+p")
        self.display.type_text(choice, "Changed")
        self.display.keys(choice, "Tab", "Tab", "Tab", "Tab", "Tab", "space")
        self.display.wait_closed(choice, "Issuer Key")
        with self.assertRaises(TimeoutError):
            self.display.wait_window(xs.MESSAGE_CAPTION, timeout=1.5)
        self.assertEqual(self.display.visible_windows("New Issuer Key File"), [])
        self.assertEqual(self.display.visible_windows("Choose Issuer Key File"), [])
        self.assertEqual(self.quit(program, window), 1)

    def assert_on_screen(self, window):
        left, top, width, height = self.display.geometry(window)
        self.assertGreaterEqual(left, 0)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(left + width, 1280)
        self.assertLessEqual(top + height, 1024)


NEW_PASSWORD = "Otter-9-doors"


def confirm_message(display):
    """Waits for the program's message dialog and closes it with Enter."""
    message = display.wait_window(xs.MESSAGE_CAPTION)
    display.keys(message, "Return")
    display.wait_closed(message, xs.MESSAGE_CAPTION)


def write_company_name(display, window, text):
    """Company Name, the first field of the first group: its value box, then Write Changes."""
    display.keys(window, "Home", "Right", "Down", "Tab")
    display.type_text(window, text)
    display.keys(window, "Tab", "Tab", "space")


def enter_new_password(display, caption, password):
    """Types a password twice into the new-password dialog and confirms it."""
    dialog = display.wait_window(caption)
    display.type_text(dialog, password)
    display.keys(dialog, "Tab")
    display.type_text(dialog, password)
    display.keys(dialog, "Return")
    display.wait_closed(dialog, caption)


class WindowCommands(ProgramTest):
    """The commands that issue licenses from the window, checked with the command-line tool."""

    def test_new_license_file(self):
        """File > New License File by keyboard: the name without extension, the password twice; then
        a value typed and written. The tool reads it back with the password typed."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')

        self.display.keys(window, "ctrl+n")
        xs.enter_file_name(self.display, "New License File", os.path.join(self.scratch, "issued"))
        enter_new_password(self.display, "Password of the New License File", NEW_PASSWORD)
        confirm_message(self.display)

        write_company_name(self.display, window, "Acme Widgets Ltd")
        self.assertEqual(self.quit(program, window), 1)

        issued = os.path.join(self.scratch, "issued.lf")
        values = json.loads(vestlock("show", issued, "--json", password=NEW_PASSWORD))
        self.assertEqual(values["char"][0], "Acme Widgets Ltd")
        self.assertEqual(values["ids"], [])

    def test_change_password(self):
        """File > Change Password by keyboard: afterwards the tool refuses the old password and
        accepts the new one."""
        license_file = os.path.join(self.scratch, "customer.lf")
        make_license_file(license_file)
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.open_license_file(self.display, window, license_file, PASSWORD)

        self.display.keys(window, "alt+f", "c")
        enter_new_password(self.display, "Change Password", NEW_PASSWORD)
        confirm_message(self.display)
        self.assertEqual(self.quit(program, window), 1)

        with self.assertRaisesRegex(RuntimeError, "password"):
            vestlock("show", license_file)
        values = json.loads(vestlock("show", license_file, "--json", password=NEW_PASSWORD))
        self.assertEqual(values["char"][0], "Acme Widgets Ltd")

    def test_file_argument(self):
        """quillmark FILE: the password prompt comes without the file dialog and the tree fills,
        as the export shows."""
        license_file = os.path.join(self.scratch, "customer.lf")
        make_license_file(license_file)
        program = self.start_copy(args=[license_file])
        window = self.display.wait_window(xs.MAIN_CAPTION)
        template = xs.wait_for(lambda: read_lines(self.in_folder("temp")), 'the template file "temp"')
        prompt = self.display.wait_window("Please enter the password needed to open the License File.")
        self.display.keys(prompt, "ctrl+a")
        self.display.type_text(prompt, PASSWORD)
        self.display.keys(prompt, "Return")
        confirm_message(self.display)
        self.assertEqual(self.display.visible_windows("Open License File"), [])

        export_path = os.path.join(self.scratch, "export.txt")
        self.display.keys(window, "alt+t", "x")
        xs.enter_file_name(self.display, "Save Exported License File Data...", export_path)
        exported = xs.wait_for(lambda: read_lines(export_path), "the exported file")
        values = json.loads(vestlock("show", license_file, "--json"))
        self.assertEqual(exported[:73], expected_export(template, values))
        self.assertEqual(self.quit(program, window), 1)

    def test_make_run_opens_the_demo_file(self):
        """make run starts the window on the demo license file it made: the password prompt offers
        the demo's password, so Return shows the filled tree, as the export shows."""
        build = os.path.join(self.scratch, "build")
        demo = os.path.join(build, "demo.lf")
        os.makedirs(build)
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "make-demo"), demo], env=dict(os.environ, VESTLOCK=CLI),
                       check=True, capture_output=True, timeout=300)
        # What make run starts, read from its recipe without running it.
        recipe = subprocess.run(["make", "-n", "-C", ROOT, "run", f"BUILD={build}"], capture_output=True, text=True,
                                check=True, timeout=60).stdout
        self.assertIn(f"{build}/bin/quillmark -- {demo}", recipe)

        program = self.start_copy(args=["--", demo])
        window = self.display.wait_window(xs.MAIN_CAPTION)
        prompt = self.display.wait_window("Please enter the password needed to open the License File.")
        self.display.keys(prompt, "Return")
        confirm_message(self.display)
        export_path = os.path.join(self.scratch, "export.txt")
        self.display.keys(window, "alt+t", "x")
        xs.enter_file_name(self.display, "Save Exported License File Data...", export_path)
        exported = xs.wait_for(lambda: read_lines(export_path), "the exported file")
        self.assertIn("\tCompany Name - Northwind Traders Ltd.", exported)
        self.assertEqual(self.quit(program, window), 1)

    def test_command_line(self):
        """--help and --version answer on standard output; anything else is refused with the usage
        on standard error and status 2, before any window."""
        executable = xs.program_folder(os.path.dirname(PROGRAM), PROGRAM, self.folder)
        cases = [
            (["--help"], 0, "Usage: quillmark [FILE]", ""),
            (["--version"], 0, "quillmark ", ""),
            (["--bogus"], 2, "", "unknown option '--bogus'"),
            (["a.lf", "b.lf"], 2, "", "one license file at a time"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = subprocess.run(
                    [executable, *args], env=self.display.env(), capture_output=True, text=True, timeout=xs.TIMEOUT
                )
                self.assertEqual(result.returncode, status)
                if status == 0:
                    self.assertTrue(result.stdout.startswith(out), result.stdout)
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertEqual(result.stdout, "")
                    self.assertIn(err, result.stderr)
                    self.assertIn("Usage: quillmark [FILE]", result.stderr)
                self.assertEqual(self.display.visible_windows(xs.MAIN_CAPTION), [])
        self.assertFalse(os.path.exists(self.in_folder("temp")), "no window was ever shown")


KEY_PASSPHRASE = "Ledger-of-7-quills"
# The protected program's own values, built in as a vendor builds them.
PRODUCT_APP_KEY = "e2e.quillmark.product/0123456789"
# The product the protected program checks its license for, typed into the Issuer Key box.
PRODUCT_NAME = "E2E Quill Writer"


def verify(license_file, key):
    """vestlock verify's exit status and what it printed."""
    run = subprocess.run(
        [CLI, "verify", license_file, "--public-key", key, "--password-stdin"],
        input=NEW_PASSWORD + "\n", capture_output=True, text=True, timeout=60,
    )
    return run.returncode, run.stdout + run.stderr


class Signing(ProgramTest):
    """Signed licenses issued from the window and accepted by the library and the example
    protected program built with the key's public half."""

    def build_protected_program(self, key):
        source = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples")
        library_folder = os.path.join(BUILD_DIR, "bin")
        executable = os.path.join(self.scratch, "protected_program")
        subprocess.run(
            ["cc", "-std=c99", f'-DPRODUCT_PASSWORD="{NEW_PASSWORD}"', f'-DPRODUCT_PUBLIC_KEY="{key}"',
             f'-DPRODUCT_APP_KEY="{PRODUCT_APP_KEY}"', f'-DPRODUCT_NAME="{PRODUCT_NAME}"', "-I", os.path.join(os.path.dirname(source), "vestlock"),
             os.path.join(source, "protected_program.c"), "-o", executable, "-L", library_folder, "-lvestlock",
             f"-Wl,-rpath,{library_folder}", *C_FLAGS.split()],
            check=True, capture_output=True, timeout=120,
        )
        return executable

    def test_signed_license_from_the_window(self):
        """Tools > Issuer Key... makes a key for the product typed there, File > New License File
        signs the new file, the authorized computers window adds this computer and a written value
        is signed in the same save: vestlock verify and the protected program built with the key's
        public half and that product accept the license, refuse a copy whose issuer's field was
        changed without the key, and still accept it after a usage field was written."""
        program = self.start_copy()
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')

        self.display.keys(window, "alt+t", "k")
        choice = self.display.wait_window("Issuer Key")
        self.display.keys(choice, "alt+p")
        self.display.type_text(choice, PRODUCT_NAME)
        self.display.keys(choice, "alt+n")
        key_file = os.path.join(self.scratch, "issuer")
        xs.enter_file_name(self.display, "New Issuer Key File", key_file)
        enter_new_password(self.display, "Passphrase of the New Issuer Key", KEY_PASSPHRASE)
        confirm_message(self.display)
        key = subprocess.run(
            [CLI, "key", "public", key_file + ".vlkey", "--passphrase-stdin"],
            input=KEY_PASSPHRASE + "\n", capture_output=True, text=True, check=True, timeout=60,
        ).stdout.strip()
        protected = self.build_protected_program(key)

        self.display.keys(window, "ctrl+n")
        xs.enter_file_name(self.display, "New License File", os.path.join(self.scratch, "issued"))
        dialog = self.display.wait_window("Password of the New License File")
        self.display.type_text(dialog, NEW_PASSWORD)
        self.display.keys(dialog, "Tab")
        self.display.type_text(dialog, NEW_PASSWORD)
        # "Sign with the issuer key" starts ticked while a key is chosen.
        self.display.keys(dialog, "Return")
        prompt = self.display.wait_window("Issuer Key Passphrase")
        self.display.type_text(prompt, KEY_PASSPHRASE)
        self.display.keys(prompt, "Return")
        confirm_message(self.display)

        # The protected program names this computer's ID, as a customer would send it in.
        issued = os.path.join(self.scratch, "issued.lf")
        run = subprocess.run([protected, issued], capture_output=True, text=True, timeout=60)
        found = re.search(r"not this computer \(ID (-?\d+)\)", run.stderr)
        self.assertIsNotNone(found, run.stderr)
        computer = found.group(1)

        self.display.keys(window, "alt+t", "a")
        computers = self.display.wait_window("Authorized Computers")
        self.display.keys(computers, "alt+a")
        query = self.display.wait_window("Please enter the Computer ID:")
        self.display.type_text(query, computer)
        self.display.keys(query, "Return")
        self.display.wait_closed(query, "Please enter the Computer ID:")
        self.display.keys(computers, "alt+c")

        write_company_name(self.display, window, "Acme Widgets Ltd")
        self.assertEqual(self.quit(program, window), 1)

        values = json.loads(vestlock("show", issued, "--json", password=NEW_PASSWORD))
        self.assertEqual(values["char"][0], "Acme Widgets Ltd")
        self.assertEqual(values["ids"], [int(computer)])
        self.assertEqual(verify(issued, key)[0], 0)
        run = subprocess.run([protected, issued], capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stdout), (0, "Licensed.\n"), run.stderr)

        # A copy whose issuer's field was changed and sealed again with the file's password, as a
        # customer who pulled the password out of the program could: both refuse it.
        tampered = os.path.join(self.scratch, "tampered.lf")
        shutil.copyfile(issued, tampered)
        subprocess.run([RESEAL, tampered, NEW_PASSWORD, "num", "1", "4711"], check=True, timeout=60)
        status, said = verify(tampered, key)
        self.assertEqual(status, 1, said)
        self.assertIn("changed after signing", said)
        run = subprocess.run([protected, tampered], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("License refused", run.stderr)

        # Through the library without the key: an issuer's field is refused, a usage field is
        # written, and the license still holds for both.
        refused = subprocess.run(
            [CLI, "set", issued, "num.1", "4711", "--password-stdin"],
            input=NEW_PASSWORD + "\n", capture_output=True, text=True, timeout=60,
        )
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the license is signed", refused.stderr)
        vestlock("set", issued, "num.4", "3", password=NEW_PASSWORD)
        self.assertEqual(verify(issued, key)[0], 0)
        run = subprocess.run([protected, issued], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)


PORTFOLIO_PASSWORD = "Portfolio-of-3-inks"


class PortfolioWindow(ProgramTest):
    """The portfolio window over licenses the tool issued and a portfolio it made and scanned."""

    def tool(self, *args, stdin=""):
        result = subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True, timeout=120,
                                env=dict(os.environ, XDG_DATA_HOME=self.data))
        if result.returncode != 0:
            raise RuntimeError(f"vestlock {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def test_renew_the_expiring_signed_and_open_one(self):
        """Tools > Portfolio... asks the portfolio's password; "Expiring within 30 days" lists the
        two licenses that expire soon; Renew... renews them by a year, signed with the issuer key
        the main window has chosen (its passphrase asked once); they leave the search, and one
        opened from the table in the main window asks no password. The tool finds the new dates
        and the signatures."""
        self.data = os.path.join(self.scratch, "data")
        licenses = os.path.join(self.scratch, "licenses")
        os.makedirs(licenses)
        key_file = os.path.join(self.scratch, "issuer.vlkey")
        self.tool("key", "create", key_file, "--kdf", "min", "--product", PRODUCT_NAME, "--passphrase-stdin",
                  stdin=KEY_PASSPHRASE + "\n")
        key = self.tool("key", "public", key_file, "--passphrase-stdin", stdin=KEY_PASSPHRASE + "\n").strip()
        today = datetime.date.today()
        soon = [today + datetime.timedelta(days=days) for days in (5, 20)]
        table = os.path.join(self.scratch, "customers.csv")
        with open(table, "w") as f:
            f.write("file,Company Name,Hard Expiration Date\n")
            f.write(f"soon-a,Acme,{soon[0]:%m/%d/%Y}\nsoon-b,Beta,{soon[1]:%m/%d/%Y}\n")
            f.write(f"later,Globex,{today + datetime.timedelta(days=200):%m/%d/%Y}\n")
        self.tool("issue", "--data", table, "--out", licenses, "--kdf", "min", "--sign", key_file,
                  "--password-stdin", "--passphrase-stdin", "-q", stdin=f"{NEW_PASSWORD}\n{KEY_PASSPHRASE}\n")
        self.tool("portfolio", "init", "--kdf", "min", "--password-stdin", stdin=PORTFOLIO_PASSWORD + "\n")
        self.tool("portfolio", "watch", licenses, "--password-stdin", stdin=PORTFOLIO_PASSWORD + "\n")
        self.tool("portfolio", "password", "add", "--password-stdin",
                  stdin=f"{PORTFOLIO_PASSWORD}\n{NEW_PASSWORD}\n")
        self.tool("portfolio", "scan", "--password-stdin", stdin=PORTFOLIO_PASSWORD + "\n")
        # The main window's issuer key, chosen as Tools > Issuer Key... leaves it in the settings.
        settings = os.path.join(self.scratch, "config", "Quillmark")
        os.makedirs(settings)
        with open(os.path.join(settings, "Quillmark.conf"), "w") as f:
            f.write(f"[IssuerKey]\nFile={key_file}\nPublicKey={key}\n")

        executable = xs.program_folder(os.path.dirname(PROGRAM), PROGRAM, self.folder)
        program = self.start(executable, extra_env={"XDG_DATA_HOME": self.data, "VESTLOCK_TEST_STRENGTH": "1"})
        window = self.display.wait_window(xs.MAIN_CAPTION)
        xs.wait_for(lambda: os.path.exists(self.in_folder("temp")), 'the template file "temp"')
        self.display.keys(window, "alt+t", "p")
        prompt = self.display.wait_window("Open the Portfolio")
        self.display.type_text(prompt, PORTFOLIO_PASSWORD)
        self.display.keys(prompt, "Return")
        self.display.wait_closed(prompt, "Open the Portfolio")
        portfolio = self.display.wait_window("Portfolio")

        # The sidebar's second search, then Renew...: every license it matches, by 365 days, signed.
        self.display.keys(portfolio, "alt+h", "Down", "alt+r")
        dialog = self.display.wait_window("Renew Licenses")
        self.display.keys(dialog, "Return")
        self.display.wait_closed(dialog, "Renew Licenses")
        prompt = self.display.wait_window("Issuer Key Passphrase")
        self.display.type_text(prompt, KEY_PASSPHRASE)
        self.display.keys(prompt, "Return")
        self.display.wait_closed(prompt, "Issuer Key Passphrase")
        confirm_message(self.display)

        self.assertEqual(json.loads(self.tool("portfolio", "list", "--expiring", "30", "--json", "--password-stdin",
                                              stdin=PORTFOLIO_PASSWORD + "\n")), [])
        for name, date in zip(("soon-a.lf", "soon-b.lf"), soon):
            path = os.path.join(licenses, name)
            renewed = date + datetime.timedelta(days=365)
            shown = self.tool("show", path, "--password-stdin", stdin=NEW_PASSWORD + "\n")
            self.assertIn(f"date.2 Hard Expiration Date: {renewed.month}/{renewed.day}/{renewed.year}", shown)
            self.assertEqual(verify(path, key)[0], 0, verify(path, key)[1])

        # All, and its second license (soon-a.lf, after later.lf) opened in the main window: no
        # password asked.
        self.display.keys(portfolio, "alt+h", "Home", "alt+i", "Down", "Return")
        confirm_message(self.display)
        self.assertEqual(self.display.visible_windows("Please enter the password needed to open the License File."),
                         [])
        self.assertEqual(self.quit(program, window), 1)


class Installation(ProgramTest):
    def test_installed_program(self):
        """cmake --install into a fresh prefix: the link in bin, the program in its own folder
        finding the installed libvestlock, the desktop entry and the icon."""
        prefix = os.path.join(self.scratch, "prefix")
        subprocess.run(
            [CMAKE, "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True, timeout=120
        )
        link = os.path.join(prefix, "bin", "quillmark")
        self.assertTrue(os.path.islink(link))
        self.assertFalse(os.path.isabs(os.readlink(link)))
        installed = os.path.realpath(link)
        self.assertEqual(os.path.basename(os.path.dirname(installed)), "quillmark")

        loader = subprocess.run(["ldd", installed], capture_output=True, text=True, check=True).stdout
        library = re.search(r"libvestlock\.so\S* => (\S+)", loader)
        self.assertIsNotNone(library, loader)
        library_folder = os.path.dirname(os.path.realpath(library.group(1)))
        self.assertEqual(library_folder, os.path.dirname(os.path.dirname(installed)))

        with open(os.path.join(prefix, "share", "applications", "quillmark.desktop")) as f:
            entry = f.read().splitlines()
        self.assertIn(f'Exec="{link}" %f', entry)
        self.assertIn("MimeType=application/x-vestlock-license;", entry)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/mime/packages/quillmark.xml")))
        self.assertIn("Icon=quillmark", entry)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/icons/hicolor/64x64/apps/quillmark.png")))

        program = self.start(link)
        window = self.display.wait_window(xs.MAIN_CAPTION)
        template = os.path.join(os.path.dirname(installed), "temp")
        xs.wait_for(lambda: os.path.exists(template), 'the template file "temp" beside the installed program')
        self.assertEqual(self.quit(program, window), 1)
        self.assertFalse(os.path.exists(template))


class InstalledPackage(ProgramTest):
    def test_user_who_cannot_write_the_program_folder(self):
        """The packages' files, owned by root, started by an unprivileged user: no error box at
        the start, the template in the user's private runtime folder, a license file opens and
        fills, and the end of the run removes the template."""
        if os.geteuid() != 0:
            self.skipTest("starting the program as another user takes root")
        if not os.path.isdir(PACKAGE_ROOT):
            self.skipTest("no extracted packages (tests/package builds them)")
        # A throwaway user id with no account: nothing of a real user's is touched.
        user = (61000 + os.getpid() % 1000,) * 2
        os.chmod(self.scratch, 0o755)
        root = os.path.join(self.scratch, "root")
        shutil.copytree(PACKAGE_ROOT, root, symlinks=True)
        program_folder = os.path.join(root, "usr", LIBDIR, "quillmark")
        self.assertEqual(os.stat(program_folder).st_uid, 0)
        self.assertFalse(os.stat(program_folder).st_mode & 0o022)

        license_file = os.path.join(self.scratch, "home", "customer.lf")
        os.makedirs(os.path.dirname(license_file), mode=0o700)
        make_license_file(license_file)
        os.chown(license_file, *user)

        program = self.start(
            os.path.join(root, "usr", "bin", "quillmark"),
            user=user,
            extra_env={"LD_LIBRARY_PATH": os.path.join(root, "usr", LIBDIR)},
        )
        window = self.display.wait_window(xs.MAIN_CAPTION)
        template = os.path.join(self.scratch, "runtime", "quillmark", "temp")
        lines = xs.wait_for(lambda: read_lines(template), 'the template file "temp" in the runtime folder')
        self.assertEqual(len(lines), 73)
        private = os.stat(os.path.dirname(template))
        self.assertEqual((private.st_uid, private.st_mode & 0o777), (user[0], 0o700))
        self.assertEqual(self.display.visible_windows(xs.MESSAGE_CAPTION), [])
        self.assertFalse(os.path.exists(os.path.join(program_folder, "temp")))

        xs.open_license_file(self.display, window, license_file, PASSWORD)
        export_path = os.path.join(self.scratch, "home", "export.txt")
        self.display.keys(window, "alt+t", "x")
        xs.enter_file_name(self.display, "Save Exported License File Data...", export_path)
        exported = xs.wait_for(lambda: read_lines(export_path), "the exported file")
        self.assertIn("\tCompany Name - Acme Widgets Ltd", exported)
        self.assertEqual(os.stat(export_path).st_uid, user[0])

        self.assertEqual(self.quit(program, window), 1)
        self.assertFalse(os.path.exists(template))


if __name__ == "__main__":
    unittest.main()
