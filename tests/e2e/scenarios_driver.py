"""The screens, the menu loop and the ways a run ends."""

import time

from harness import (INVALID_CHOICE, MENU_PROMPT, RESOURCES, TEST_MENU_END, Session, make_game,
                     start_at_menu)

NOTICE = "\n" * 12 + "\t\t\t谨以此汉化包纪念我们已故的汉化组成员，愿星光永远照亮你的航路。"

TEST_SCREEN = (
    "检测到\"orveltest\"文件夹，安装程序以内部测试模式启动。\n"
    "请确保orveltest文件夹内有以下内容：\n"
    "\t文件 English.csv——从平台处下载的、或是经过自己修改的游戏汉化文件；\n"
    "\t文件 book.zip——远征手册package.nw文件解压汉化后的文件打包而成的压缩包（只需要打包修改过的文件即可）；\n"
    "以上文件一旦缺少，对应的功能将不能正常运行，且程序并不会特意检测相应错误，因此可能出现不可知的问题。\n"
    "测试模式下程序也不一定会备份原有的英文文件，请自行做好备份。\n"
    "\n\n\t请选择功能：\n\t\t1.安装游戏汉化\n\t\t2.(不可用)\n\t\t3.安装远征手册汉化\n\t\t4.(不可用)\n")


def banner_on_screen():
    art = (RESOURCES / "banner.txt").read_bytes()
    shown = bytes(b for i, b in enumerate(art) if (i // 121) % 3 == 0)
    assert len(shown) == 2299, len(shown)
    return shown.decode("ascii")


def normal_screen():
    return (banner_on_screen() + "\n"
            + "\n\t\t\t\t《远星：维尔玛拉》ORVEL简体中文汉化包-V1.3.0Vidi6\n\n"
            + "\t\tORVEL《维尔玛拉》汉化组成员：\n"
            + "\t\t策划：组员甲、组员乙 \n"
            + "\t\t翻译：组员丙、组员丁、组员戊、组员己\n"
            + "\t\t校对：组员庚、组员辛\n"
            + "\t\t顾问：组员壬、组员癸\n"
            + "\n"
            + "\t\t在此感谢友邻汉化组的帮助\n"
            + "\n"
            + "\t请将本程序放入游戏根目录（Velmarra文件夹）后运行。\n"
            + "\t请选择功能：\n"
            + "\t\t1.安装游戏汉化\n\t\t2.还原游戏英文\n\t\t3.安装远征手册汉化\n\t\t4.还原远征手册英文\n"
            + MENU_PROMPT)


def assert_quiet_end(s):
    """End of input at the menu: the run ends at once, quietly, code 0."""
    s.close_input()
    code, _, err = s.finish(timeout=30)
    assert code == 0, code
    assert s.rest() == "", repr(s.rest())
    assert err == "", repr(err)


def invalid_choices_and_blank_lines(flavour, tmpdir):
    game = make_game(tmpdir)
    s = start_at_menu(flavour, game)
    assert s.output() == NOTICE + normal_screen(), "the start screen differs"
    for line in ("5", "0", "a", "#"):
        s.type(line)
        assert s.wait_for(INVALID_CHOICE) == ""
    # Lines of white space print nothing; the next real answer counts once.
    s.type("   ")
    s.type("\t")
    time.sleep(1.0)
    assert s.rest() == ""
    s.type("9")
    assert s.wait_for(INVALID_CHOICE) == ""
    time.sleep(0.5)
    assert s.rest() == ""
    assert_quiet_end(s)


def test_mode_screen_refuses_restores(flavour, tmpdir):
    game = make_game(tmpdir)
    (game / "orveltest").mkdir()
    s = Session(flavour, game)
    s.wait_for(TEST_MENU_END, timeout=90)
    assert s.output() == NOTICE + TEST_SCREEN
    for line in ("2", "4", "5"):
        s.type(line)
        assert s.wait_for(INVALID_CHOICE) == ""
    assert_quiet_end(s)


def test_mode_by_a_file(flavour, tmpdir):
    game = make_game(tmpdir)
    (game / "orveltest").write_bytes(b"")
    s = Session(flavour, game)
    s.wait_for(TEST_MENU_END, timeout=90)
    assert s.output() == NOTICE + TEST_SCREEN
    s.type("2")
    s.wait_for(INVALID_CHOICE)
    assert_quiet_end(s)


def end_of_input_at_menu(flavour, tmpdir):
    s = start_at_menu(flavour, make_game(tmpdir))
    assert_quiet_end(s)


SCENARIOS = [
    ("invalid_choices_and_blank_lines", invalid_choices_and_blank_lines),
    ("test_mode_screen_refuses_restores", test_mode_screen_refuses_restores),
    ("test_mode_by_a_file", test_mode_by_a_file),
    ("end_of_input_at_menu", end_of_input_at_menu),
]
