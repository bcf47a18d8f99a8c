"""Real symbolic links planted where the installer expects its own files:
the Windows program under Wine sees a link to a file as the file itself,
and deleting it there deletes the file it leads to.  Neither program may
change anything outside the game folder through one: each link is refused
like a player's file, and the install stops before anything is written."""

import os

from harness import make_game
from scenarios_manual import BOOK, archiver_bytes
from scenarios_safety import assert_error, check_invariant, digest, install
from scenarios_manual import ENGLISH_PACKAGE, SCRATCH_MARKER


def outside_tree(root):
    """Every file below `root` with its bytes, links as their targets."""
    tree = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            tree[path] = os.readlink(path) if os.path.islink(path) else open(path, "rb").read()
    return tree


def links_out_of_the_game_folder(flavour, tmpdir):
    cases = [
        # name in the game folder, what the outside file holds, expected code
        ("orvel.log", b"a player's notes", 26),
        ("book.zip", BOOK.read_bytes(), 13),  # even our own bytes, through a link
        (flavour.archiver, archiver_bytes(flavour), 14),
        ("TechnicalManual/package.nw.tmp", b"a player's file", 26),
        ("TechnicalManual/package.nw.bak.part", b"a player's file", 26),
        ("orvel.journal", b"adding\n", 26),
        ("temp", None, 12),  # a link to a player's folder that holds the marker
    ]
    for name, outside_bytes, code in cases:
        case = tmpdir / name.replace("/", "_")
        outside = case / "outside"
        outside.mkdir(parents=True)
        if outside_bytes is None:
            target = outside / "saves"
            target.mkdir()
            (target / SCRATCH_MARKER).write_bytes(b"")
            (target / "slot1.sav").write_bytes(b"a player's save")
        else:
            target = outside / "file"
            target.write_bytes(outside_bytes)
        game = make_game(case)
        (game / name).symlink_to(target)
        before = outside_tree(outside)
        out, code_seen = install(flavour, game)
        assert_error(flavour, out, code_seen, code)
        assert outside_tree(outside) == before, f"{name}: the file outside the game folder changed"
        assert os.path.islink(game / name), f"{name}: the link is gone"
        assert not (game / "TechnicalManual" / "package.nw.bak").exists()
        os.unlink(game / name)
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


SCENARIOS = [
    ("links_out_of_the_game_folder", links_out_of_the_game_folder),
]
