// The product identification of the test report: [Testsign] of "KQB7100.ini", eight texts in field order.
// The note may span lines; it is kept on one ini line with line breaks written as "\n" and a backslash as "\\".
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "app/engine/config.h"

namespace kqb {

// "KQB7100.ini" in AppPath() (an existing name of other case is found).
std::filesystem::path IdentificationIniPath();

// The note on one line: CR LF, CR and LF become "\n", a backslash becomes "\\".
std::string EncodeIdentificationNote(std::string_view note);
// Back to lines (LF). Any other backslash sequence stays as it stands, so notes of older files read unchanged.
std::string DecodeIdentificationNote(std::string_view stored);

// Reads [Testsign] into id; missing file or keys give empty texts. The note is decoded.
void LoadIdentification(const std::filesystem::path& ini, TBiaoShi& id);
void LoadIdentification(TBiaoShi& id);

// Writes the keys xinghao, changshang, wendu, shidu, renyuan, shijian, jigou, beizhu in this order, other lines
// of the file kept, in one replacement of the file. False when it could not be written (the file is unchanged).
bool SaveIdentification(const std::filesystem::path& ini, const TBiaoShi& id);
bool SaveIdentification(const TBiaoShi& id);

}  // namespace kqb
