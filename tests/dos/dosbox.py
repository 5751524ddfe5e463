"""One headless DOSBox launch that runs a batch file on drive C: and quits.

Shared by the DOS tests (tests/dos) and the DOS benchmark (bench/dos).
"""

import os
import shutil
import subprocess
import time

CONF = """\
[sdl]
output=surface
[mixer]
nosound=true
[cpu]
core={core}
cycles={cycles}
[dos]
keyboardlayout=none
"""


def run_dosbox(c, batch_lines, mounts=(), cycles="max", timeout=600, core="dynamic"):
    """Runs batch_lines as C:\\RUN.BAT with drive C: at the folder c.

    mounts are further DOSBox commands run first ("mount d DIR -t cdrom").
    core is DOSBox's emulation core (its dynamic one translates code and is
    the fastest). The configuration and DOSBox's own files go beside c.
    Returns DOSBox's log and the launch's wall time in seconds.
    """
    # A batch started from DOSBox's command line never returns to it, so the
    # batch ends DOSBox itself.
    (c / "RUN.BAT").write_bytes(("@ECHO OFF\r\n" + "".join(line + "\r\n" for line in batch_lines)
                                 + "EXIT\r\n").encode("latin-1"))
    conf = c.parent / "dosbox.conf"
    conf.write_text(CONF.format(core=core, cycles=cycles))
    home = c.parent / "home"  # DOSBox keeps its own files under $HOME
    home.mkdir(exist_ok=True)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(home))
    command = [shutil.which("dosbox") or "dosbox", "-conf", str(conf), "-c", f"mount c {c}"]
    for mount in mounts:
        command += ["-c", mount]
    command += ["-c", "c:", "-c", "RUN.BAT", "-c", "exit"]
    start = time.monotonic()
    try:
        # DOSBox ignores SIGTERM; subprocess kills it on a timeout.
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
        log = done.stdout.decode("latin-1", "replace")
    except subprocess.TimeoutExpired as e:
        log = (e.stdout or b"").decode("latin-1", "replace") + f"\n(DOSBox killed after {timeout} s)"
    return log, time.monotonic() - start
