// Identifiers of the string-table texts that several layers print (readers, writers, the batch run
// and the window's file commands). A text that one file alone prints keeps its identifier there.
#pragma once

inline constexpr int KxstrReading = 62442;          // "ファイルを読み込み中 ..."
inline constexpr int KxstrCannotOpenOutput = 62483; // "出力にファイル%1を開けません"
inline constexpr int KxstrCannotOpenInput = 62506;  // "入力にファイル%1を開けません"
inline constexpr int KxstrParsed = 62507;           // "解析完了。"
inline constexpr int KxstrUnknownType = 62508;      // "未知のファイル・タイプ"
inline constexpr int KxstrWriting = 62512;          // "ファイル%1を書き込み中"
inline constexpr int KxstrWriteDone = 62513;        // "ファイル書き込みが完了しました"
inline constexpr int KxstrSyntaxError = 62539;      // "Syntax error"
inline constexpr int KxstrReadFailed = 62584;       // "ファイルの読込みに失敗しました。"
