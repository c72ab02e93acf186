// The wizard's judgement of a responsivity table after the driver wrote it: the factors of the visible pixels
// must come from a lamp the detector saw. No Qt.
#pragma once
#include <filesystem>
#include <string>

namespace kqb::cal {

// "Scalib_CIE.txt" and "Sensitive.txt" of `folder` (the files the drivers measure with): for every pixel n of the
// table whose wavelength (the polynomial of "Sensitive.txt" at n) lies in 380 to 780 nm, the factor must be a
// number above 0 and below the ceiling 2 the drivers give a pixel that saw too little of the lamp (or only
// noise). Empty when the table passes, else what is wrong (UTF-8, for the operator).
std::string JudgeResponsivityTable(const std::filesystem::path& folder);

}  // namespace kqb::cal
