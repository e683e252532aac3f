#!/usr/bin/python3
"""The keyboard in Ardour's own window: the plug-in's editor opened from the mixer strip as a person
opens it, clicks and keys sent through the X server's test extension, the results read from what
Ardour saves (the session file, the user preset file) and from the screen.

usage: gui-keys.py <session file> <user preset file> <folder for screenshots>

Runs its own X server (Xvfb, a free display number) with openbox, and Ardour on the session. Each
point is tried a few times; a line per point says how many tries worked. Exits 1 when any try
failed, 2 when the test itself could not get going (no editor, no mixer strip), 0 when all worked.
Screenshots of the failures and of the editor go to the given folder.
"""
import importlib.util
import os
import struct
import subprocess
import sys
import time
import zlib

from Xlib import X, XK, Xatom, display
from Xlib.ext import xtest

sys.dont_write_bytecode = True  # compare-states.py is loaded from the source tree: no cache there
HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = "VARNOK COMP Free"
DESIGN_W, DESIGN_H = 1460, 620
SCREEN_W, SCREEN_H = 2560, 1600

# Design coordinates (editor/*.cpp): the canvas is scaled to the view with its aspect ratio kept.
PRESETS_BUTTON = (1223, 23)
THRESH_VALUE_BOX = (187, 575)
RATIO_KNOB = (278, 520)
A_BUTTON = (1267, 23)  # slot A, the one in use: a click changes nothing
UNUSED_KEY = ("b", "Shift_L")  # a capital B: no shortcut in Ardour's mixer, none in the editor

# The preset panel is laid out in the view's own pixels (editor/widgets/PresetPanel.cpp): a box of
# at most 940x600 in the middle, eight category tabs down its left, three cards to a row.
NAME_FIELD_COLOUR = (0x0f, 0x14, 0x1c)


class PanelLayout:
    def __init__(self, width, height):
        bw, bh = min(width - 60, 940), min(height - 60, 600)
        self.x, self.y, self.w = width // 2 - bw // 2, height // 2 - bh // 2, bw
        self.cx, self.cy = width // 2, height // 2

    def my_presets_tab(self):
        return self.x + 20 + 75, self.y + 64 + 7 * 34 + 15

    def card(self, index):
        row, col = divmod(index, 3)
        return self.x + 20 + 163 + col * 245 + 117, self.y + 64 + row * 96 + 43

    def close_button(self):
        return self.x + self.w - 26, self.y + 26

    def name_field(self):
        return self.cx - 218 + 60, self.cy

    def name_field_empty_part(self):
        return self.cx - 218 + 300, self.cy


def load_states_module():
    spec = importlib.util.spec_from_file_location("compare_states", os.path.join(HERE, "compare-states.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


STATES = load_states_module()


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=20.0, interval=0.05):
    end = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def write_png(path, width, height, bgrx):
    rows = []
    for y in range(height):
        line = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))


class Screen:
    """One X display: its own Xvfb and window manager."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            part = os.read(read_end, 32)
            if not part:
                break
            number += part
        os.close(read_end)
        number = number.decode().strip()
        if not number:
            raise Failure("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        self.d = display.Display()
        self.root = self.d.screen().root
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL)
        check = self.d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_for("the window manager", lambda: self.root.get_full_property(check, Xatom.WINDOW))

    def close(self):
        for p in (self.wm, self.server):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()

    # --- input -------------------------------------------------------------------------------
    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=int(round(x)), y=int(round(y)))
        self.d.sync()
        time.sleep(0.05)

    def click(self, x, y, count=1, quick=False):
        """A quick click sends the release right behind the press: the plug-in then finds both
        queued before the focus its press asked for, as it does on a busy machine."""
        self.move(x, y)
        for _ in range(count):
            xtest.fake_input(self.d, X.ButtonPress, 1)
            if not quick:
                self.d.sync()
                time.sleep(0.03)
            xtest.fake_input(self.d, X.ButtonRelease, 1)
            self.d.sync()
            time.sleep(0.06)
        time.sleep(0.25)

    def keycode(self, name):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        if not code:
            raise Failure("no key for " + name)
        return code

    def key(self, name, *modifiers):
        codes = [self.keycode(m) for m in modifiers] + [self.keycode(name)]
        for code in codes:
            xtest.fake_input(self.d, X.KeyPress, code)
            self.d.sync()
            time.sleep(0.02)
        for code in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, code)
            self.d.sync()
            time.sleep(0.02)
        time.sleep(0.05)

    def type(self, text):
        names = {"-": "minus", " ": "space", ".": "period"}
        for ch in text:
            if ch.isupper():
                self.key(ch.lower(), "Shift_L")
            else:
                self.key(names.get(ch, ch))
        time.sleep(0.2)

    # --- windows -----------------------------------------------------------------------------
    def top_levels(self):
        """(window, title) for each viewable client window the window manager holds."""
        found = []
        for frame in self.root.query_tree().children:
            try:
                if frame.get_attributes().map_state != X.IsViewable:
                    continue
                for w in [frame] + list(frame.query_tree().children):
                    name = w.get_wm_name()
                    if name:
                        found.append((w, name))
                        break
            except Exception:
                continue
        return found

    def find_top_level(self, predicate):
        for w, name in self.top_levels():
            if predicate(name):
                return w
        return None

    def origin(self, window):
        t = window.translate_coords(self.root, 0, 0)
        return -t.x, -t.y

    def shot(self, path, area=None):
        x, y, w, h = area or (0, 0, SCREEN_W, SCREEN_H)
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xffffffff)
        if path:
            write_png(path, w, h, image.data)
        return image.data

    def pixel(self, x, y):
        data = self.root.get_image(int(x), int(y), 1, 1, X.ZPixmap, 0xffffffff).data
        return data[2], data[1], data[0]

    def focus(self, window):
        self.d.set_input_focus(window, X.RevertToParent, X.CurrentTime)
        self.d.sync()
        time.sleep(0.2)


class Ardour:
    def __init__(self, screen, session_file, log_path):
        self.screen = screen
        self.session_file = session_file
        self.name = os.path.splitext(os.path.basename(session_file))[0]
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(["/usr/bin/ardour", "-n", "-a", session_file], stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.main = wait_for("Ardour's main window", self.main_window, timeout=120, interval=0.2)

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure(f"Ardour exited with {self.proc.returncode}")
        return True

    def main_window(self):
        self.alive()
        return self.screen.find_top_level(lambda t: t == f"{self.name} - Ardour")

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
        self.log.close()

    def move_below(self, window):
        """Moves the main window below the plug-in's, where its transport shows uncovered."""
        _, y = self.screen.origin(window)
        below = y + window.get_geometry().height + 40
        self.main.configure(x=0, y=below)
        self.screen.d.sync()
        wait_for("the main window to move", lambda: self.screen.origin(self.main)[1] >= below)
        time.sleep(0.5)

    def main_area(self, left, top, right, bottom):
        """A part of the main window's client area, as fractions of its width and pixels."""
        x, y = self.screen.origin(self.main)
        g = self.main.get_geometry()
        return x + int(left * g.width), y + top, int((right - left) * g.width), bottom - top

    def toolbar_image(self):
        # The transport buttons and the clocks, not the load meters at the right of the menu row.
        return self.screen.shot(None, self.main_area(0.0, 30, 0.6, 80))

    def rolling(self):
        first = self.toolbar_image()
        time.sleep(0.4)
        return self.toolbar_image() != first

    def saved_at(self):
        st = os.stat(self.session_file)
        return st.st_ino, st.st_mtime_ns, st.st_size

    def save_directly(self):
        """Saves through Ardour's own shortcut with the keyboard given to the main window."""
        before = self.saved_at()
        self.screen.focus(self.main)
        self.screen.key("s", "Control_L")
        wait_for("the session to be saved", lambda: self.saved_at() != before, timeout=15)

    def stop_directly(self):
        self.screen.focus(self.main)
        self.screen.key("space")
        wait_for("the transport to stop", lambda: not self.rolling(), timeout=10)

    def plugin_state(self):
        states = STATES.states(self.session_file)
        if len(states) != 1:
            raise Failure(f"{len(states)} instances of the plug-in in the session")
        return next(iter(states.values()))


def find_processor_entry(screen, ardour):
    """The plug-in's entry in the strip's processor box: the first wide run of the pre-fader
    processors' reddish fill in the left half of the mixer."""
    x0, y0, w, h = ardour.main_area(0.0, 0, 0.5, ardour.main.get_geometry().height)
    data = screen.shot(None, (x0, y0, w, h))
    for y in range(h):
        run = 0
        for x in range(w):
            o = (y * w + x) * 4
            b, g, r = data[o], data[o + 1], data[o + 2]
            if r >= 70 and g * 10 < r * 6 and b * 10 < r * 6 and abs(g - b) < 12:
                run += 1
                if run >= 80:
                    return x0 + x - 40, y0 + y + 6
            else:
                run = 0
    return None


def show_mixer(screen, ardour):
    """Switches the main window to the mixer (Alt+M, Ardour's own shortcut) and finds the plug-in's
    entry there. Ardour maps its window before it takes keys: the shortcut is given again while
    the mixer does not show."""
    for attempt in range(6):
        screen.focus(ardour.main)
        screen.key("m", "Alt_L")
        entry = wait_or_not(lambda: find_processor_entry(screen, ardour), timeout=5)
        if entry:
            return entry
    raise Failure("no plug-in in the mixer strip")


class Editor:
    """The plug-in's own X window inside Ardour's plug-in window, and its design-to-screen map."""

    def __init__(self, screen, top_level):
        self.screen = screen
        self.top_level = top_level
        self.window = wait_for("the plug-in's view", self.find_view, timeout=20)
        g = self.window.get_geometry()
        self.x, self.y = screen.origin(self.window)
        self.scale = min(g.width / DESIGN_W, g.height / DESIGN_H)
        self.size = g.width, g.height

    def find_view(self):
        best = None

        def walk(w):
            nonlocal best
            for c in w.query_tree().children:
                g = c.get_geometry()
                if c.get_attributes().map_state == X.IsViewable and g.width >= DESIGN_W // 3 \
                        and abs(g.width / max(g.height, 1) - DESIGN_W / DESIGN_H) < 0.05:
                    best = c
                walk(c)

        walk(self.top_level)
        return best

    def at(self, point):
        return self.x + point[0] * self.scale, self.y + point[1] * self.scale

    def click(self, point, count=1, quick=False):
        self.screen.click(*self.at(point), count=count, quick=quick)

    def click_pixel(self, point, quick=False):
        """A click at a point in the view's own pixels (the preset panel's layout)."""
        self.screen.click(self.x + point[0], self.y + point[1], quick=quick)

    def pixel_at_pixel(self, point):
        return self.screen.pixel(self.x + point[0], self.y + point[1])


class Run:
    def __init__(self, screen, ardour, editor, preset_file, shots):
        self.screen, self.ardour, self.editor = screen, ardour, editor
        self.preset_file, self.shots = preset_file, shots
        self.results = []
        self.saved_presets = 0
        self.panel = PanelLayout(*editor.size)

    def record(self, point, outcomes):
        ok = sum(bool(o) for o in outcomes)
        self.results.append((point, ok, len(outcomes)))
        print(f"{'ok  ' if ok == len(outcomes) else 'FAIL'} {point}: {ok} of {len(outcomes)} tries", flush=True)

    def snap(self, name):
        self.screen.shot(os.path.join(self.shots, name + ".png"))

    def preset_names(self):
        try:
            with open(self.preset_file, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for_keyboard(self):
        """As a person waits for the caret before typing: the view takes the keyboard once the
        editor has handled the click, which takes a while on a loaded machine. Typing goes ahead
        after a few seconds without it, and then shows where the keys went."""
        view = self.editor.window.id
        wait_or_not(lambda: getattr(self.screen.d.get_input_focus().focus, "id", None) == view, timeout=3)

    def open_save_entry(self, click_into_field, quick=False):
        e = self.editor
        e.click(PRESETS_BUTTON, quick=quick)
        e.click_pixel(self.panel.my_presets_tab(), quick=quick)
        e.click_pixel(self.panel.card(self.saved_presets), quick=quick)
        if click_into_field:
            self.wait_for_keyboard()
            e.click_pixel(self.panel.name_field(), quick=quick)
        self.wait_for_keyboard()

    def field_open(self):
        return self.editor.pixel_at_pixel(self.panel.name_field_empty_part()) == NAME_FIELD_COLOUR

    def close_panel(self):
        self.editor.click_pixel(self.panel.close_button())

    def try_preset_name(self, name, click_into_field, quick=False):
        self.open_save_entry(click_into_field, quick)
        self.screen.type(name)
        self.screen.key("Return")
        try:
            wait_for("the preset " + name, lambda: f'"{name}"' in self.preset_names(), timeout=4)
            self.saved_presets += 1
            ok = self.host_left_alone(name)
        except Failure:
            self.snap(f"preset-{name}")
            ok = False
            if self.field_open():
                self.editor.click_pixel(self.panel.name_field())
                self.screen.key("Escape")
        self.close_panel()
        return ok

    def host_left_alone(self, typed):
        """The typed letters went to the field, not to Ardour's shortcuts ("l" starts its loop)."""
        if not self.ardour.rolling():
            return True
        print(f"     typing {typed} started Ardour's transport", flush=True)
        self.ardour.stop_directly()
        return False

    def try_escape(self, name):
        self.open_save_entry(False)
        self.screen.type(name)
        was_open = self.field_open()
        self.screen.key("Escape")
        time.sleep(0.3)
        closed = not self.field_open()
        self.screen.key("Return")  # would save the name if the field were still taking keys
        time.sleep(0.5)
        ok = was_open and closed and f'"{name}"' not in self.preset_names() and self.host_left_alone(name)
        if not ok:
            self.snap(f"escape-{name}")
            if self.field_open():
                self.editor.click_pixel(self.panel.name_field())
                self.screen.key("Escape")
        self.close_panel()
        return ok

    def thresh(self):
        return float(STATES.params(self.ardour.plugin_state().find("PARAMS"))["thresh"])

    def value_box_image(self):
        x, y = self.editor.at((THRESH_VALUE_BOX[0] - 36, THRESH_VALUE_BOX[1] - 9))
        size = int(72 * self.editor.scale) + 1, int(18 * self.editor.scale) + 1
        return self.screen.shot(None, (int(x), int(y)) + size)

    def caret_blinks(self):
        """The value box's caret blinks while it takes keys: the box's pixels change over a second."""
        frames = set()
        for _ in range(8):
            frames.add(self.value_box_image())
            time.sleep(0.15)
        return len(frames) > 1

    def try_value(self, text, caret, quick=False):
        # Typing starts once the box shows its edit field (its text selected), as a person sees it.
        shown = self.value_box_image()
        self.editor.click(THRESH_VALUE_BOX, quick=quick)
        wait_or_not(lambda: self.value_box_image() != shown, timeout=3)
        self.wait_for_keyboard()
        self.screen.type(text)
        if caret is not None:
            caret.append(self.caret_blinks())
        self.screen.key("Return")
        time.sleep(0.3)
        self.ardour.save_directly()
        value = self.thresh()
        ok = abs(value - float(text)) < 0.05 and self.host_left_alone(text)
        if not ok:
            self.snap(f"value{text}")
            print(f"     typed {text}, the threshold is {value}", flush=True)
        return ok

    def try_space(self, target):
        if self.ardour.rolling():
            raise Failure("the transport rolls before the space bar")
        self.editor.click(target)
        self.screen.key("space")
        ok = bool(wait_or_not(self.ardour.rolling, timeout=3))
        if ok:
            self.ardour.stop_directly()
        else:
            self.snap("space-after-click")
        return ok

    def try_space_after_escape(self):
        self.open_save_entry(False)
        self.screen.type("Golf")
        self.screen.key("Escape")
        time.sleep(0.3)
        self.screen.key("space")
        ok = bool(wait_or_not(self.ardour.rolling, timeout=3))
        if ok:
            self.ardour.stop_directly()
        self.close_panel()
        return ok

    def undo_redo(self):
        """What Ctrl+Z and Ctrl+Y do after a value was typed and a knob clicked: the threshold
        before, after Ctrl+Z, after Ctrl+Y (read from the saved session)."""
        self.try_value("-33", None)
        seen = [self.thresh()]
        for key in ("z", "y"):
            self.editor.click(RATIO_KNOB)
            self.screen.key(key, "Control_L")
            time.sleep(0.5)
            self.ardour.save_directly()
            seen.append(self.thresh())
        return seen

    def try_unused_key(self):
        """A key that neither the editor nor Ardour uses, after a click on a knob: the view passes
        it on to Ardour's plug-in window, and Ardour's socket hands it back to the view, which must
        not pass it on again (the key would go back and forth for ever). Counts the keys the plug-in
        window is sent."""
        watcher = display.Display()
        try:
            watcher.create_resource_object("window", self.editor.top_level.id).change_attributes(
                event_mask=X.KeyPressMask)
            watcher.sync()
            code = self.screen.keycode(UNUSED_KEY[0])
            self.editor.click(RATIO_KNOB)
            self.screen.key(*UNUSED_KEY)
            sent = 0

            def bouncing():
                nonlocal sent
                while watcher.pending_events():
                    e = watcher.next_event()
                    sent += e.type == X.KeyPress and e.detail == code
                return sent > 2

            if wait_or_not(bouncing, timeout=1.0):
                print(f"     {'+'.join(reversed(UNUSED_KEY))} went back and forth", flush=True)
                return False
            if sent == 0:
                print(f"     {'+'.join(reversed(UNUSED_KEY))} never reached Ardour's window", flush=True)
            return sent > 0
        finally:
            watcher.close()

    def try_save(self, target):
        before = self.ardour.saved_at()
        self.editor.click(target)
        self.screen.key("s", "Control_L")
        ok = bool(wait_or_not(lambda: self.ardour.saved_at() != before, timeout=5))
        if not ok:
            self.snap("save-after-click")
        return ok


def wait_or_not(predicate, timeout):
    try:
        return wait_for("", predicate, timeout=timeout)
    except Failure:
        return None


def run(session_file, preset_file, shots):
    screen = Screen()
    ardour = None
    try:
        ardour = Ardour(screen, session_file, os.path.join(shots, "ardour.log"))
        entry = show_mixer(screen, ardour)
        screen.click(*entry, count=2)
        top = wait_for("the plug-in's window", lambda: screen.find_top_level(lambda t: PLUGIN in t), timeout=30)
        editor = Editor(screen, top)
        ardour.move_below(top)
        time.sleep(1.0)  # the first paint
        screen.shot(os.path.join(shots, "editor.png"))
        print(f"editor: {editor.size[0]}x{editor.size[1]} at {editor.x},{editor.y}, scale {editor.scale:.3f}", flush=True)

        r = Run(screen, ardour, editor, preset_file, shots)
        r.record("preset name typed after '+ Save Current', Return saves",
                 [r.try_preset_name(n, False) for n in ("Alpha", "Bravo")])
        r.record("preset name typed after a click into the name field, Return saves",
                 [r.try_preset_name(n, True) for n in ("Charlie", "Delta")])
        r.record("preset name typed after quick clicks, Return saves",
                 [r.try_preset_name(n, into, quick=True) for n, into in (("Hotel", False), ("India", True))])
        r.record("Escape cancels the name entry", [r.try_escape(n) for n in ("Echo", "Foxtrot")])
        r.record("space bar after Escape closed the name entry starts the transport",
                 [r.try_space_after_escape() for _ in range(2)])
        caret = []
        r.record("value typed into THRESH's box, Return sets it",
                 [r.try_value(v, caret) for v in ("-30", "-24", "-41", "-12")])
        r.record("the value box's caret blinks while typing", caret)
        r.record("value typed into THRESH's box after a quick click, Return sets it",
                 [r.try_value(v, None, quick=True) for v in ("-20", "-36")])
        r.record("space bar after a click on a knob starts the transport",
                 [r.try_space(RATIO_KNOB) for _ in range(3)])
        r.record("space bar after a click on a button starts the transport",
                 [r.try_space(A_BUTTON) for _ in range(3)])
        r.record("a key neither uses after a click on a knob reaches Ardour's window, and not back and forth",
                 [r.try_unused_key() for _ in range(2)])
        r.record("Ctrl+S after a click on a knob saves the session", [r.try_save(RATIO_KNOB) for _ in range(3)])
        r.record("Ctrl+S after a click on a button saves the session", [r.try_save(A_BUTTON) for _ in range(3)])
        before, undone, redone = r.undo_redo()
        print(f"note Ctrl+Z / Ctrl+Y after a click on a knob: threshold {before:g} -> {undone:g} -> {redone:g} "
              f"({'the plug-in undid' if undone != before else 'the plug-in did not undo'}, "
              f"{'redid' if redone != undone else 'did not redo'})", flush=True)
        return 1 if any(ok != n for _, ok, n in r.results) else 0
    except Failure as e:
        print("FAIL: " + str(e), flush=True)
        screen.shot(os.path.join(shots, "failure.png"))
        return 2
    finally:
        if ardour:
            ardour.close()
        screen.close()


if __name__ == "__main__":
    sys.exit(run(*sys.argv[1:4]))
