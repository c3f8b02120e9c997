"""examples/python runs headless and writes its pictures."""

import os
import subprocess
import sys

from conftest import EXAMPLES

PICTURES = ["ffp_field_xz.png", "ffp_gradient_line.png", "ffp_spectrum.png",
            "ffp_trajectory.png"]


def test_ffp_scanner_study_writes_its_pictures(tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, str(EXAMPLES / "python" / "ffp_scanner_study.py"),
                           str(tmp_path)], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    for name in PICTURES:
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 5000, name
    # The strongest lines are the drive frequencies' harmonics: 2,5 MHz/102 and /96.
    lines = next(l for l in done.stdout.splitlines() if l.startswith("strongest lines"))
    first = [float(f) for f in lines.split(":")[1].split(",")][:2]
    drive = sorted([2500 / 102, 2500 / 96])
    assert any(abs(f - d) < 0.01 for f in first for d in (drive + [3 * d for d in drive]))
