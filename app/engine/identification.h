// The product identification of the test report: [Testsign] of "KQB7100.ini", eight texts in field order.
// The note may span lines. A one-line note is stored as typed; a note with line breaks is kept on one ini line,
// marked by kEscapedNoteMark, with line breaks written as "\n" and a backslash as "\\". Only marked values are
// decoded, so a note written by any other program (a path such as C:\new\data) loads and saves unchanged.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "app/engine/config.h"

namespace kqb {

// "KQB7100.ini" in AppPath() (an existing name of other case is found).
std::filesystem::path IdentificationIniPath();

inline constexpr std::string_view kEscapedNoteMark = "%ML%";

// The note as stored: unchanged when it is one line; else the mark, then the note with CR LF, CR and LF as "\n"
// and a backslash as "\\" (also a one-line note that happens to begin with the mark, so it reads back as typed).
std::string EncodeIdentificationNote(std::string_view note);
// Back to lines (LF) when the value carries the mark; any other value is returned as it stands.
std::string DecodeIdentificationNote(std::string_view stored);

// Reads [Testsign] into id; missing file or keys give empty texts. The note is decoded.
void LoadIdentification(const std::filesystem::path& ini, TBiaoShi& id);
void LoadIdentification(TBiaoShi& id);

// Writes the keys xinghao, changshang, wendu, shidu, renyuan, shijian, jigou, beizhu in this order, other lines
// of the file kept, in one replacement of the file. False when it could not be written (the file is unchanged).
bool SaveIdentification(const std::filesystem::path& ini, const TBiaoShi& id);
// Only the texts that differ from before (nothing at all when none does): a key the file lacks stays absent, and
// bytes of an untouched text are kept as the file holds them.
bool SaveIdentification(const std::filesystem::path& ini, const TBiaoShi& id, const TBiaoShi& before);
bool SaveIdentification(const TBiaoShi& id);

}  // namespace kqb
