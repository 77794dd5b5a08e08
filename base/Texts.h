#pragma once

// Everything penu says, in UTF-8. Pass each through Ansi() before showing it.
namespace texts {

inline constexpr char kTitle[] = "ぺぬ";

// The overwrite question names no file: the wording is the program's own.
inline constexpr char kOverwriteCaption[] = "上書き確認";
inline constexpr char kOverwriteText[] = "\"savefile\"はすでにあるぽい\r\n上書きしてもおｋ？";

// %s is the input path.
inline constexpr char kCannotOpen[] = "ファイル %s は開けません";
// %s is the output path.
inline constexpr char kCannotCreate[] = "ファイル %s を作成できません";
// The old output is gone and the restored data could not take its name: the
// create error about the output (first %s), then the temporary file that
// holds them (second %s).
inline constexpr char kCannotCreateKeptIn[] = "ファイル %s を作成できません.\n%s";
inline constexpr char kWriteError[] = "ストリームへの書き込みエラー";
inline constexpr char kOutOfMemory[] = "メモリストリームの拡大中にメモリが足りなくなりました";
// zlib's words for input that stops inside a block.
inline constexpr char kUnexpectedEnd[] = "unexpected end of file";

inline constexpr char kDropHere[] = "D&&D可";
inline constexpr char kOpen[] = "開く";
inline constexpr char kFilter[] = "TWパッチファイル (*.*_bmoc)|*.*_bmoc|すべてのファイル (*.*)|*.*";

}  // namespace texts
