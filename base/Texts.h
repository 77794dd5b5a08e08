#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Everything penu says, in UTF-8. Pass each through Ansi() before showing it,
// or through Filled() where it has %s places.

// `text` in the code page, its %s places filled in turn with `values`, which
// are in the code page already (file names as the system gave them). What a
// value holds is never taken for a place.
std::string Filled(const char* text, std::initializer_list<std::string_view> values);

// The counter's text: `done` of `total` files, "done/total".
std::string CounterText(size_t done, size_t total);

namespace texts {

inline constexpr char kTitle[] = "ぺぬ";

// The overwrite question names no file: the wording is the program's own.
inline constexpr char kOverwriteCaption[] = "上書き確認";
inline constexpr char kOverwriteText[] = "\"savefile\"はすでにあるぽい\r\n上書きしてもおｋ？";

// %s is the input path.
inline constexpr char kCannotOpen[] = "ファイル %s は開けません";
// %s is the output path.
inline constexpr char kCannotCreate[] = "ファイル %s を作成できません";
inline constexpr char kWriteError[] = "ストリームへの書き込みエラー";
inline constexpr char kOutOfMemory[] = "メモリストリームの拡大中にメモリが足りなくなりました";
// zlib's words for input that stops inside a block.
inline constexpr char kUnexpectedEnd[] = "unexpected end of file";

inline constexpr char kDropHere[] = "D&&D可";
inline constexpr char kOpen[] = "開く";
// The first row hides names that carry the marker without a dot before it
// or with more after it; the second finds every name that penu restores.
inline constexpr char kFilter[] =
    "TWパッチファイル (*.*_bmoc)|*.*_bmoc|TWパッチファイル (*_bmoc*)|*_bmoc*|すべてのファイル (*.*)|*.*";

// penu-cli's.
inline constexpr char kCliHelp[] =
    "使い方: penu-cli [--yes | --no] [-r] ファイル...\n"
    "        penu-cli --test [-r] ファイル...\n"
    "        penu-cli --version\n"
    "ファイルを一つずつ順に戻します。sound.dat_bmoc は sound.dat になります。\n"
    "  --yes            書き出す先にあるファイルを、聞かずに置き換える\n"
    "  --no             書き出す先にあるファイルは、どれも置き換えない\n"
    "                   （どちらもなければ端末で聞き、聞けなければ置き換えない）\n"
    "  -t, --test       書き出さずに、どのファイルも最後まで展開できるか調べる\n"
    "                   （1 ファイル 1 行、「名前: OK」かエラーを標準出力へ）\n"
    "  -r, --recursive  フォルダーの代わりに、その中と下のフォルダーにある、名前に\n"
    "                   _bmoc を含むファイルすべてを名前順に扱う\n"
    "  -h, --help       この使い方を表示する（Windows では /? も）\n"
    "  --version        バージョンを表示する\n"
    "終了コード: 0 すべて終わった（--test: すべて正しい）、1 エラー（--test:\n"
    "正しくないファイルがあった）、2 使い方の誤り\n"
    "例:  penu-cli --test -r C:\\game\\patch || echo 壊れたファイルがあります\n";
// %s is what was given.
inline constexpr char kUnknownOption[] = "penu-cli: %s というオプションはありません";
// Usage errors, each said in one line before kTryHelp.
inline constexpr char kYesWithNo[] = "penu-cli: --yes と --no は一緒に使えません";
inline constexpr char kTestWithAnswer[] = "penu-cli: --test は --yes、--no と一緒に使えません";
inline constexpr char kNoFiles[] = "penu-cli: ファイルが指定されていません";
inline constexpr char kTryHelp[] = "詳しくは penu-cli --help を実行してください";
// An output left as it was (the answer no, or --no); %s is its path.
inline constexpr char kKept[] = "%s: 置き換えませんでした";
// At the end of a restore that kept any; %s is how many it kept.
inline constexpr char kKeptCount[] = "置き換えなかったファイル: %s";
// Why an output is refused whose path the marker's removal makes leave its
// patch set.
inline constexpr char kLeavesFolder[] = "_bmoc を除いた名前がパッチのあるフォルダーの外を指します";
// A file that --test found whole.
inline constexpr char kCheckPassed[] = "OK";

}  // namespace texts
