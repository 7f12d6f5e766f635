#!/usr/bin/env python3
"""The guide for Notepad, made by scripts/guide_txt.py: the real guide passes its checks, the
Markdown itself does not, and the hard cases of the conversion (tables, long lines of Chinese
text, closing punctuation, addresses longer than a line, code blocks) come out right.

    python3 tests/docs/guide_txt_test.py <source dir>
"""

import os
import sys
import unicodedata
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import guide_txt  # noqa: E402

GUIDE = os.path.join(ROOT, "docs", "使用说明.md")


def read_guide():
    with open(GUIDE, encoding="utf-8") as f:
        return f.read()


def columns(line):
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in line)


class GuideText(unittest.TestCase):
    def test_the_guide_converts_to_plain_text_within_80_columns(self):
        markdown = read_guide()
        data = guide_txt.as_file(guide_txt.convert(markdown))
        self.assertEqual(guide_txt.problems(markdown, data), [])
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        lines = data[3:].decode("utf-8").split("\r\n")
        self.assertLessEqual(max(columns(l) for l in lines), 80)
        # What the guide must tell: each topic named once at least.
        text = "".join(lines)
        for topic in ["在手机应用中被拒绝", "后面的行都在排队", "第 1 行是表头", "隐藏的行也会下单",
                      "留下的恢复副本", "TUN 模式"]:
            self.assertIn(topic, text)

    def test_the_markdown_itself_fails_the_checks(self):
        markdown = read_guide()
        raw = b"\xef\xbb\xbf" + markdown.replace("\n", "\r\n").encode("utf-8")
        found = "\n".join(guide_txt.problems(markdown, raw))
        for fault in ["columns wide", "emphasis or code marks", "heading or table", "Markdown link"]:
            self.assertIn(fault, found)
        self.assertIn("no byte-order mark", "\n".join(guide_txt.problems(markdown, raw[3:])))
        self.assertIn("not CRLF", "\n".join(guide_txt.problems(markdown, raw.replace(b"\r\n", b"\n"))))
        dropped = guide_txt.as_file(guide_txt.convert(markdown.replace("TUN 模式", "")))
        self.assertIn("missing from the text", "\n".join(guide_txt.problems(markdown, dropped)))

    def test_code_beside_chinese_keeps_a_blank(self):
        markdown = "\n".join([
            "例如链接末尾是",
            "`/730/AK-47%20%29`",
            "时，名称是这个；放在 `buyorders.exe`",
            "所在的文件夹；开发者工具中",
            "`Cookie:` 请求头；`配置表.xlsx`。",
            "",
        ])
        text = guide_txt.as_file(guide_txt.convert(markdown))[3:].decode("utf-8")
        self.assertIn("末尾是 /730/AK-47%20%29 时，", text)
        self.assertIn("buyorders.exe 所在的", text)
        self.assertIn("工具中 Cookie: 请求头", text)
        self.assertIn("；配置表.xlsx。", text)  # Chinese beside Chinese: no blank

    def test_hard_cases(self):
        long_url = "https://steamcommunity.com/market/listings/730/" + "A%20" * 20
        markdown = "\n".join([
            "# 标题",
            "",
            "第一段" + "很长的中文句子，" * 12 + "**重点**在这里，`代码` 也在这里。",
            "",
            "| 列 | 内容 | 示例 |",
            "|---|---|---|",
            "| A | 单价，" + "按钱包货币填写，" * 8 + " | `0.29` |",
            "",
            "1. 列表项" + "，继续说明" * 14,
            "   第二行接着写。",
            "",
            "```",
            "第1行 物品：" + "请在 Steam 手机应用中确认这笔求购订单。" * 3,
            "```",
            "",
            "地址 " + long_url + " 结束。",
        ])
        data = guide_txt.as_file(guide_txt.convert(markdown))
        self.assertEqual(guide_txt.problems(markdown, data), [])
        lines = data[3:].decode("utf-8").split("\r\n")
        for line in lines:
            self.assertLessEqual(columns(line), 80, line)
            self.assertFalse(line.strip()[:1] in set("，。；：）"), line)
        self.assertEqual(lines[0:2], ["标题", "===="])
        self.assertIn("* 列：A", lines)
        self.assertIn("  示例：0.29", lines)
        self.assertTrue(any(l.startswith("   ") and "继续说明" in l for l in lines), lines)
        self.assertTrue(any(l.startswith("  第1行 物品：") for l in lines), lines)
        self.assertIn(long_url, "".join(l for l in lines))


if __name__ == "__main__":
    unittest.main()
